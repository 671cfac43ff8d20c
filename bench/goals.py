"""The target's goals, written once: bench/report.py judges every MIPS32r2 row
by them and bench/budget holds the rows to their budgets with BUDGET_SLACK.

A count is kelvor's MIPS32r2 instructions per call (GCC 12, the kernel's
module flags); a ratio is kelvor's count over the best peer's count.
"""

# Each area's peers, and whether its rows are hot: a hot row must meet its
# goal, another row may stay at its budget (bench/budget.txt) instead, with
# its reason in REASONS.
AREAS = {
    "checksum": {"title": "Internet checksum", "peers": ["add-with-carry"], "hot": True},
    "bitmap": {"title": "Port bitmap searches and counts", "peers": ["find_bit"], "hot": True},
    "text": {"title": "Text form and list parsers", "peers": ["plain"], "hot": False},
    "addr": {"title": "Addresses and text", "peers": ["glibc"], "hot": False},
    "command": {"title": "Command path", "peers": ["baseline"], "hot": True},
}

# The highest ratio of each row, by the longest matching (area, row prefix).
# The sparse 24-port backward walk's peer reads the whole set as one aligned
# word; kelvor's walk takes no size and may read no byte above its cursor.
RATIO = {
    ("checksum", ""): 1.0,
    ("bitmap", ""): 1.0,
    ("bitmap", "24-port backward walk sparse"): 1.25,
    ("text", ""): 1.0,
    ("addr", ""): 1.0,
    ("command", ""): 1.3,
}

# Checksum rows from PER_WORD_FROM bytes: at most PER_WORD instructions per
# 32-bit word (the shape's floor is 4: a load, an add, the carry's compare and
# its add).
PER_WORD_FROM = 1500
PER_WORD = 4.3

# Each row's GCC 11 count over its GCC 12 count: plain code does not depend
# on one compiler version.
GCC11 = 1.1

# A row may count this much over its budget before bench.budget fails.
BUDGET_SLACK = 0.02

# Why a row that may stay at its budget does, by the longest matching prefix
# of "<area>/<row>". No figures: the report gives this run's.
REASONS = {
    "text/parse": "The peer reads bare decimals; the list grammar also finds the list's "
    "end first (atoi's base depends on the list's last byte, 'h' for base 16), allows "
    "blanks around every number, and applies atoi's base and overflow rules to each; "
    "with the peer's grammar the same reader counts as the peer does",
    "text/format worst": "Every item is a run of its own here, so each costs a search "
    "for the next set item, one for the next clear item and the check of the output's "
    "limit, which the peer's bit-by-bit loop does not make; the searches pay off only "
    "on long runs and empty bytes",
}


def ratio_goal(area, row):
    best = max((k for k in RATIO if k[0] == area and row.startswith(k[1])),
               key=lambda k: len(k[1]), default=None)
    return RATIO[best] if best else None


def per_word_goal(area, row):
    """The per-word goal of a checksum row and its size, or None."""
    if area != "checksum":
        return None
    size = int(row.split()[0])
    return PER_WORD if size >= PER_WORD_FROM else None


def reason(key):
    best = max((k for k in REASONS if key.startswith(k)), key=len, default=None)
    return REASONS[best] if best else None
