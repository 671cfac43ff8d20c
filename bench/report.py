#!/usr/bin/env python3
"""Writes bench/RESULTS.md from the JSON output of the benchmark programs.

Usage: report.py RESULTS_DIR HOST_SIZES [MIPS_SIZES]

RESULTS_DIR holds one <program>.json per benchmark program and machine.txt;
the size files are the output of scripts/freestanding-size (or the word
"none"). Benchmark names are <area>/<row>/<implementation>; every figure is
the median of the repetitions (CPU time), and ratios compare figures of the
same run.
"""
import json
import os
import sys

# Why a row stays below its goal, where it does, by the longest matching
# prefix of its key. Shown for each row that misses; a row missing without an
# entry here says so.
WALK = (
    "The walk's interface hands the cursor by address: each step stores the item found, and the "
    "next step (and the caller) loads it back, so a store-to-load forwarding delay (several "
    "cycles) lies on every step's critical path, where `_Find_next` takes and "
    "returns its position in registers. The search itself is not the slower part: a variant "
    "of the same step that returned the item by value walked the dense set about 20% faster "
    "(a scratch measurement on this machine), and over long empty stretches kelvor's scan is "
    "the faster one (the empty and last rows of the first-item and any-set searches). "
    "The sparse walks lose most: there each step is one call for a few words, so the "
    "fixed cost per call weighs most."
)
STRNCASECMP = (
    "glibc compares 16 or 32 bytes a step with vector instructions, reading whole aligned "
    "blocks that reach past the strings' ends; kelvor's comparison may read no byte after a "
    "NUL (no undefined behaviour, and the target CPU has no vector unit), so it goes a byte a "
    "step (four a loop turn): it wins where the strings differ early (the scheme rows with "
    "https and ftp) and loses where many bytes are equal after folding."
)
REASONS = {
    "bitmap/forward walk": WALK,
    "bitmap/backward walk": WALK,
    "bitmap/first item": (
        "`std::bitset` keeps its first position in the least significant bit of a word, so one "
        "count of trailing zeros (a fast instruction here) finds its first item; kelvor's "
        "items run from the most significant bit of each byte, so a word is byte-swapped and "
        "scanned from the top (bsr, slower on this CPU; the baseline x86-64 instruction set has "
        "no lzcnt). Over longer stretches kelvor is the faster (the empty and last rows), as "
        "it reads two words a step."
    ),
    "bitmap/any dense": (
        "Both answer from the first word; the gap (under a cycle) is kelvor's test of the size "
        "against a word, since the same function serves 3-byte port sets, where "
        "`std::bitset<4096>`'s size is a compile-time constant."
    ),
    "addr/strncasecmp": STRNCASECMP,
    "checksum/20": (
        "At 20 bytes both are a handful of dependent adds and folds; kelvor also tests the "
        "start's alignment (it reads aligned words only, for the MIPS target), which the "
        "byte-pair loop never needs."
    ),
    "command/": (
        "kelvor's own work per message is small (a header copy, a table lookup, one reply "
        "of 36 or 92 bytes); the rest of the overhead is the host platform's stand-ins for the "
        "kernel services that the path must use (the channel lock, the zero-filled reply "
        "allocation and its free, and the service's sender query), each of which takes a "
        "mutex and passes the host's trace hook."
    ),
}


def reason(key):
    best = max((k for k in REASONS if key.startswith(k)), key=len, default=None)
    return REASONS[best] if best else "(no reason recorded)"


def load(results):
    rows = {}
    for name in sorted(os.listdir(results)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(results, name)) as f:
            data = json.load(f)
        context = data["context"]
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            area, rest = b["run_name"].split("/", 1)
            row, impl = rest.rsplit("/", 1)
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
            entry = rows.setdefault((area, row), {})
            # Rows in the order the program registered them, whatever order
            # the interleaved repetitions ran in.
            order = (name, b["family_index"])
            entry["_order"] = min(entry.get("_order", order), order)
            entry[impl] = {
                "ns": b["cpu_time"] * scale,
                "bytes_per_second": b.get("bytes_per_second"),
                "items_per_second": b.get("items_per_second"),
                "allocs_per_msg": b.get("allocs_per_msg"),
            }
        rows.setdefault(("_context", name), context)
    return rows


def ns(v):
    if v >= 1000:
        return f"{v:,.0f}"
    if v >= 100:
        return f"{v:.0f}"
    if v >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def ratio(v):
    return f"{v:.2f}"


class Report:
    def __init__(self, rows):
        self.rows = rows
        self.lines = []
        self.misses = []

    def area(self, area):
        rows = [(row, impls) for (a, row), impls in self.rows.items() if a == area]
        return sorted(rows, key=lambda r: r[1]["_order"])

    def out(self, line=""):
        self.lines.append(line)

    def miss(self, key, what):
        self.misses.append((key, what))

    def mark(self, ok):
        return "yes" if ok else "**no**"

    def checksum(self):
        self.out("## Internet checksum")
        self.out()
        self.out("`UTL_IP_CalcIpChksum` over a 64-byte-aligned buffer already in cache, against "
                 "the byte-pair loop (two bytes a step into a 32-bit sum, one fold) and the limit: "
                 "a read of the same bytes as 64-bit words summed. Goals: at least 0.5 of the limit "
                 "from 1500 bytes up; no slower than the byte-pair loop at 20 bytes.")
        self.out()
        mhz = self.mhz
        self.out("| bytes | kelvor GB/s | kelvor bytes/cycle | byte-pair GB/s | 64-bit read GB/s "
                 "| kelvor / read | kelvor / byte-pair | goal met |")
        self.out("|---:|---:|---:|---:|---:|---:|---:|:---|")
        for row, impls in sorted(self.area("checksum"), key=lambda r: int(r[0])):
            n = int(row)
            k, bp, rd = (impls[i]["bytes_per_second"] for i in ("kelvor", "bytepair", "read64"))
            to_read, to_bp = k / rd, k / bp
            ok = True
            if n >= 1500 and to_read < 0.5:
                ok = False
                self.miss(f"checksum/{row}", f"{to_read:.2f} of the 64-bit read's speed")
            if n == 20 and to_bp < 1.0:
                ok = False
                self.miss(f"checksum/{row}", f"{to_bp:.2f} of the byte-pair loop's speed")
            goal = self.mark(ok) if n >= 1500 or n == 20 else "-"
            self.out(f"| {n} | {k / 1e9:.2f} | {k / (mhz * 1e6):.2f} | {bp / 1e9:.2f} "
                     f"| {rd / 1e9:.2f} | {ratio(to_read)} | {ratio(to_bp)} | {goal} |")
        self.out()

    def peers_table(self, area, title, intro, peers, goal_text):
        self.out(f"## {title}")
        self.out()
        self.out(intro)
        self.out()
        self.out("Figures are ns per call (per whole walk for the walks); a ratio is the peer's "
                 "time over kelvor's, so above 1 means kelvor is faster. " + goal_text)
        self.out()
        head = "| row | kelvor ns | " + " | ".join(f"{p} ns" for p in peers)
        head += " | " + " | ".join(f"vs {p}" for p in peers) + " | goal met |"
        self.out(head)
        self.out("|:---|" + "---:|" * (1 + 2 * len(peers)) + ":---|")
        for row, impls in self.area(area):
            per_item = impls["kelvor"]["items_per_second"]
            k = 1e9 / per_item if per_item else impls["kelvor"]["ns"]
            have = [p for p in peers if p in impls]
            cells = [ns(impls[p]["ns"]) if p in impls else "-" for p in peers]
            rats = [ratio(impls[p]["ns"] / k) if p in impls else "-" for p in peers]
            if have:
                worst = min(impls[p]["ns"] / k for p in have)
                ok = worst >= 1.0
                if not ok:
                    self.miss(f"{area}/{row}", f"{worst:.2f}")
                goal = self.mark(ok)
            else:
                goal = "no peer"
            self.out(f"| {row} | {ns(k)} | " + " | ".join(cells) + " | " + " | ".join(rats) +
                     f" | {goal} |")
        self.out()

    def addr(self):
        self.peers_table(
            "addr", "Addresses and text",
            "`UTL_IP_GetIPFromStr` against glibc's `inet_pton(AF_INET)` (the same texts; the "
            "refused ones are refused by both), `kelvor::strncasecmp` against glibc's "
            "`strncasecmp`, and `UTL_IP_GetIPFromURL` over the 25 URLs of the URL table "
            "(ns per URL; no peer).",
            ["glibc"], "Goal: no slower than glibc.")

    def command(self):
        self.out("## Command path")
        self.out()
        self.out("One message sent on the host service and its reply (if any) received. kelvor: "
                 "channel 110, the whole module path (lock, dispatch, checks, reply allocation, "
                 "send, free). Baseline: a callback on another channel of the same service that "
                 "only copies the header into a zeroed 92-byte buffer and sends 92 bytes (query) "
                 "or 36 (acknowledgement). Overhead is kelvor's time over the baseline's; goal: "
                 "at most 1.5. Allocations per message: one for an answered command, none for "
                 "the others.")
        self.out()
        self.out("| row | kelvor ns | baseline ns | overhead | allocations per message | goal met |")
        self.out("|:---|---:|---:|---:|---:|:---|")
        for row, impls in self.area("command"):
            k = impls["kelvor"]
            allocs = k["allocs_per_msg"]
            answered = row.startswith("query") or row.startswith("acknowledgement")
            ok = allocs is not None and abs(allocs - (1.0 if answered else 0.0)) < 1e-9
            if "baseline" in impls:
                over = k["ns"] / impls["baseline"]["ns"]
                ok = ok and over <= 1.5
                cells = f"{ns(impls['baseline']['ns'])} | {ratio(over)}"
            else:
                cells = "- | -"
            if not ok:
                self.miss(f"command/{row}", "overhead above 1.5 or allocations off")
            self.out(f"| {row} | {ns(k['ns'])} | {cells} | {allocs:g} | {self.mark(ok)} |")
        self.out()

    def sizes(self, host, mips):
        self.out("## Code size")
        self.out()
        self.out("Text + data of the freestanding module object, per unit (bss apart), as "
                 "`scripts/freestanding-size` gives it: the host build (x86-64, the host "
                 "compiler's -O3 of this build) and the target build (MIPS32r2, the kernel's "
                 "code-generation flags, -O2).")
        self.out()

        def parse(path):
            table = {}
            if path == "none" or not os.path.exists(path):
                return table
            with open(path) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 5 and parts[0] != "unit":
                        table[parts[0]] = [int(x) for x in parts[1:]]
            return table

        h, m = parse(host), parse(mips)
        units = [u for u in h if u != "total"] + [u for u in m if u not in h and u != "total"]
        units += ["total"]
        self.out("| unit | host text | host data | host text+data | MIPS32r2 text | MIPS32r2 data "
                 "| MIPS32r2 text+data |")
        self.out("|:---|---:|---:|---:|---:|---:|---:|")
        for u in units:
            hc = h.get(u)
            mc = m.get(u)
            hs = f"{hc[0]} | {hc[1]} | {hc[3]}" if hc else "- | - | -"
            ms = f"{mc[0]} | {mc[1]} | {mc[3]}" if mc else "- | - | -"
            name = "**total (linked object)**" if u == "total" else f"`{u}`"
            self.out(f"| {name} | {hs} | {ms} |")
        if not m:
            self.out()
            self.out("The MIPS32r2 object is not built here (no cross compiler or no target "
                     "build files).")
        self.out()


def main():
    results, host_sizes = sys.argv[1], sys.argv[2]
    mips_sizes = sys.argv[3] if len(sys.argv) > 3 else "none"
    rows = load(results)
    contexts = [v for (a, _), v in rows.items() if a == "_context"]
    rows = {k: v for k, v in rows.items() if k[0] != "_context"}
    r = Report(rows)
    r.mhz = contexts[0]["mhz_per_cpu"]
    with open(os.path.join(results, "machine.txt")) as f:
        machine = f.read().rstrip("\n")

    r.out("# Benchmark results")
    r.out()
    r.out("Written by `bench/run` from one run of every benchmark program; do not edit by hand. "
          "Ratios, not absolute times, are what we track: each compares figures measured in the "
          "same run, on the same machine. Each figure is the median CPU time of the repetitions, "
          "which run in random interleaved order so that a change of machine load falls on all "
          "sides of a ratio alike.")
    r.out()
    r.out("## Machine")
    r.out()
    r.out(machine)
    loads = [c["load_avg"][0] for c in contexts if "load_avg" in c]
    if loads:
        r.out(f"- load average (1 min) when each program started: "
              f"{', '.join(f'{x:.1f}' for x in loads)}")
    r.out()
    r.checksum()
    r.peers_table(
        "bitmap", "Port bitmap searches and counts",
        "512-byte VLAN bitmaps (4096 items): sparse (10 items), mixed (half of the 32-byte "
        "blocks empty, the others half full at random), dense (nine items in ten), empty, and "
        "last (item 4096 alone). "
        "kelvor's `UTL_BITMAP_Get_FirstBit`, `UTL_BITMAP_Get_NextBit` forward walk, "
        "`UTL_BITMAP_Get_PrevBit` backward walk, "
        "`UTL_BITMAP_Get_Members` and `UTL_BITMAP_Is_AnyBitSet`, against `std::bitset<4096>` "
        "(`_Find_first`/`_Find_next`, `count`, `any`) and hwloc's bitmap (`hwloc_bitmap_first`, "
        "`hwloc_bitmap_next`, "
        "`hwloc_bitmap_weight`, `hwloc_bitmap_iszero`) holding the same items. The bitset's "
        "members are called through out-of-line functions, as kelvor's are (hwloc's are in its "
        "shared library), so a walk is one call per step for all three. Neither peer steps "
        "backwards: the backward walk is set against their forward walks over the same items.",
        ["bitset", "hwloc"], "Goal: at least 1 against the fastest peer on each row.")
    r.peers_table(
        "text", "Text form and list parsers",
        "`UTL_BITMAP_To_PortString` against `hwloc_bitmap_list_snprintf`, "
        "`UTL_BITMAP_Parse_Vlanlist` (and `UTL_BITMAP_Parse_Portlist`) against "
        "`hwloc_bitmap_list_sscanf`, on the same items and texts (hwloc index i is item i; its "
        "bitmap is kept as wide as kelvor's). Texts: typical 1-3,5,7-9 (on a 3-byte port set and "
        "on a 512-byte VLAN set), long (200 runs of 1 to 8 items), worst (the longest text of a "
        "VLAN set, 12916 characters).",
        ["hwloc"], "Goal: at least 1.")
    r.addr()
    r.command()
    r.sizes(host_sizes, mips_sizes)

    r.out("## Rows below their goal")
    r.out()
    r.out("Each row with its ratio: kelvor against the fastest peer (the checksum rows as "
          "their goal states), then why.")
    r.out()
    if not r.misses:
        r.out("None.")
    # One paragraph per reason, after the rows it explains.
    groups = {}
    for key, what in r.misses:
        groups.setdefault(reason(key), []).append(f"`{key}` ({what})")
    for why, keys in groups.items():
        r.out("- " + "; ".join(keys) + ".")
        r.out(f"  {why}")
    r.out()
    print("\n".join(r.lines))


if __name__ == "__main__":
    main()
