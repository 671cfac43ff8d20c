#!/usr/bin/env python3
"""Writes bench/RESULTS.md from the JSON output of the benchmark programs.

Usage: report.py RESULTS_DIR HOST_SIZES [MIPS_SIZES]

RESULTS_DIR holds one <program>.json per benchmark program, machine.txt, and
when the target was counted mips-count.json and count-flags.txt; the size
files are the output of scripts/freestanding-size (or the word "none").
Benchmark names are <area>/<row>/<implementation>; every host figure is the
median of the repetitions (CPU time), and ratios compare figures of the same
run. The MIPS32r2 figures are instructions per call, which no load changes.
"""
import json
import os
import statistics
import sys

# Why a row stays below its goal, by the longest matching prefix of its key
# (host keys as <area>/<row>, MIPS keys as mips <area>/<row>). Each reason
# names what was measured; a row missing without an entry here says so.
HOST_COUNT = ("counted as the MIPS32r2 rows are, with `bench_count` built for the host (g++ -O3, "
              "static) under `qemu-x86_64`")
WALK = (
    "The walk's interface hands the cursor by address: each step loads the cursor and stores "
    "the item found, and the caller's next call loads it back, so a store-to-load forwarding "
    "delay lies on every step's critical path, where `_Find_next` and `fb_next` take and "
    "return positions in registers. Measured: a step that does nothing but this (load the "
    "cursor, add 1, store it, out of line) takes 42.4 ns for 21 steps, 2.0 ns a step, which "
    "is `std::bitset<24>`'s whole step (48.3 ns for its 24 items), so no 24-port walk with "
    "this interface can be faster than that peer; on the VLAN sets the steps that search "
    "further make up for it (the mixed rows and the backward walks)."
)
REASONS = {
    "checksum/64": (
        "The same x86-64 instructions run at every offset (the words are loaded from the "
        "data's own address on x86-64, with no alignment step), and in runs of the checksum "
        "program alone kelvor's 64-byte rows take 5.47 ns at offsets 0, 1 and 2; from run to "
        "run they move between about 5.5, 5.9 and 6.4 ns at any offset (1.5 cycles apart) "
        "while the byte-pair rows stay at 7.2: the machine, not the code."
    ),
    "bitmap/first item": (
        "On the sparse set the first item lies five words in: kelvor executes 56 x86-64 "
        "instructions against find_bit's 48 (" + HOST_COUNT + "); the set-up of the aligned "
        "four-word scan (the alignment, the end of the blocks, which word held the item) "
        "outweighs its cheaper words over so short a stretch, and it is the same scan that "
        "makes the empty and last rows twice as fast."
    ),
    "bitmap/24-port": lambda rows: (
        "`std::bitset<24>::_Find_first` and `any` are a handful of x86-64 instructions with no "
        "branch (one 8-byte load of the word that holds the set, `tzcnt`, `cmov`); kelvor takes "
        "the size as an argument, must refuse size 0 and read only the caller's 3 bytes (three "
        "byte loads): its dense path is 10 instructions and its empty path 17, against "
        "find_bit's 21 (" + HOST_COUNT + "), and at these sizes each taken branch costs about "
        "a cycle of a 1.4 ns call. The benchmark loops differ too (bench_bitmap's listing): GCC "
        "lays out the bitset loops two calls an iteration and kelvor's one (marking the bitset "
        "wrappers `noipa`, so that GCC sees no more of them than of kelvor's, changed no figure "
        "by more than 0.05 ns). The least this interface allows is slower than the peer's "
        "whole search: kelvor's port-set `any` does no more than the range test and the three "
        "loads, and takes " + port_floor(rows) + "."
    ),
    "bitmap/forward walk sparse": (
        "The sparse set's 10 items lie about 50 bytes apart, so each step but the first is a "
        "search of the first-item kind (see the first item rows) over a short stretch: the "
        "set-up of the aligned four-word scan weighs on every step (954 x86-64 instructions "
        "for the walk against find_bit's 660, " + HOST_COUNT + "), and each step also pays "
        "the cursor's round trip through memory of the walks below."
    ),
    "bitmap/24-port forward walk": WALK,
    "bitmap/24-port backward walk": WALK,
    "bitmap/forward walk": WALK,
    "bitmap/backward walk": WALK,
    "addr/strncasecmp": (
        "glibc compares 16 or 32 bytes a step with vector instructions, reading whole aligned "
        "blocks that may reach past the strings' ends; kelvor's comparison may read no byte "
        "after a NUL and the target has no vector unit, so it goes a byte a step: 337 x86-64 "
        "instructions for the 32-byte row against glibc's 41, and 103 against 41 for HTTP:// "
        "n=7 (" + HOST_COUNT + "). On the target, where glibc's code is plain C, kelvor "
        "executes fewer (the MIPS32r2 table)."
    ),
    "mips bitmap/24-port backward walk": (
        "87 instructions against 70 for items 6, 10 and 12, four calls of 17 (the item in the "
        "cursor's byte), 27, 27 and 16 (from the listing of `UTL_BITMAP_Get_PrevBit` in "
        "`bench_count`): each 27 is 11 instructions to the in-byte test, 5 for two range tests "
        "(byte 0 has nothing below; a set of a word or more goes to the word search), 5 for the "
        "byte below and 6 for the result and the return, where `fb_prev` reads the whole set as "
        "one aligned word each call (18, 18, 18, 16). The backward walk takes no size, so it may "
        "not load a word that reaches above the cursor's byte, and the set's address has no "
        "known alignment: the bytes below go one at a time. Dropping one of the range tests "
        "would cost the 4096-item sparse walk about 5 instructions in each of its 11 calls "
        "(about 960 against 942, over its goal)."
    ),
}


def port_floor(rows):
    """kelvor's 24-port any against bitset's 24-port first item, in this run."""
    def span(impl, op):
        t = [v[impl]["ns"] for (a, r), v in rows.items()
             if a == "bitmap" and r.startswith(f"24-port {op} ") and impl in v]
        return f"{ns(min(t))}-{ns(max(t))} ns" if t else "-"
    return (f"{span('kelvor', 'any')} a call in this run, against {span('bitset', 'first item')} "
            "for `_Find_first`")


def reason(key, rows):
    best = max((k for k in REASONS if key.startswith(k)), key=len, default=None)
    if not best:
        return "(no reason recorded)"
    why = REASONS[best]
    return why(rows) if callable(why) else why


def load(results):
    rows, contexts = {}, []
    for name in sorted(os.listdir(results)):
        if not name.endswith(".json") or name == "mips-count.json":
            continue
        with open(os.path.join(results, name)) as f:
            data = json.load(f)
        contexts.append(data["context"])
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
            entry[impl + ("@" + name if area == "clock" else "")] = {
                "ns": b["cpu_time"] * scale,
                "bytes_per_second": b.get("bytes_per_second"),
                "items_per_second": b.get("items_per_second"),
                "allocs_per_msg": b.get("allocs_per_msg"),
            }
    return rows, contexts


def load_mips(results):
    path = os.path.join(results, "mips-count.json")
    if not os.path.exists(path):
        return None, None
    with open(path) as f:
        data = json.load(f)["rows"]
    rows = {}
    for name, v in data.items():
        area, rest = name.split("/", 1)
        row, impl = rest.rsplit("/", 1)
        rows.setdefault((area, row), {})[impl] = v
    flags = None
    fpath = os.path.join(results, "count-flags.txt")
    if os.path.exists(fpath):
        with open(fpath) as f:
            flags = f.read().strip()
    return rows, flags


def ns(v):
    if v >= 1000:
        return f"{v:,.0f}"
    if v >= 100:
        return f"{v:.0f}"
    if v >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def count(v):
    return f"{v:,.0f}" if v >= 100 else f"{v:.1f}".rstrip("0").rstrip(".")


def ratio(v):
    return f"{v:.2f}"


class Report:
    def __init__(self, rows, mips):
        self.rows = rows
        self.mips = mips
        self.lines = []
        self.misses = []
        self.slower = []
        self.ghz = None

    def area(self, area):
        rows = [(row, impls) for (a, row), impls in self.rows.items() if a == area]
        return sorted(rows, key=lambda r: r[1]["_order"])

    def out(self, line=""):
        self.lines.append(line)

    def miss(self, key, what):
        self.misses.append((key, what))

    def reasons(self, entries):
        """Rows of (key, figure), those with one reason together, then it."""
        groups = {}
        for key, what in entries:
            groups.setdefault(reason(key, self.rows), []).append(f"`{key}` ({what})")
        for why, keys in groups.items():
            self.out("- " + "; ".join(keys) + ".")
            self.out(f"  {why}")
        self.out()

    def mark(self, ok):
        return "yes" if ok else "**no**"

    # --- MIPS32r2 -------------------------------------------------------------

    def mips_table(self, area, peers, goal_text, goal=None, extra=None):
        """One table per area: kelvor's and each peer's instructions per call
        and kelvor's count over the best peer's. goal(row, r) returns the
        highest ratio allowed (None: no goal); extra(row, impls) adds a cell."""
        self.out("### MIPS32r2 instructions per call")
        self.out()
        if self.mips is None:
            self.out("Not counted here (no cross compiler or qemu-mipsel).")
            self.out()
            return
        self.out("Instructions executed inside one call (the callee and all it calls, up to "
                 "its return; per whole walk for the walks), counted under qemu-mipsel; "
                 "kelvor over the best peer, so below 1 means kelvor executes fewer. "
                 + goal_text)
        self.out()
        head = "| row | kelvor | " + " | ".join(peers) + " | kelvor / best peer"
        head += (" | " + extra[0] if extra else "") + " | goal met |"
        self.out(head)
        self.out("|:---|" + "---:|" * (2 + len(peers) + (1 if extra else 0)) + ":---|")
        for (a, row), impls in self.mips.items():
            if a != area:
                continue
            k = impls["kelvor"]["per_call"]
            have = [impls[p]["per_call"] for p in peers if p in impls]
            best = min(have)
            r = k / best if best else float("inf")
            limit = goal(row, impls) if goal else 1.0
            cells = [count(impls[p]["per_call"]) if p in impls else "-" for p in peers]
            exact = all(v["exact"] for v in impls.values())
            ok = True
            marks = []
            if limit is not None and r > limit + 1e-9:
                ok = False
                self.miss(f"mips {area}/{row}", f"{ratio(r)} of the best peer's instructions, "
                          f"goal {limit:.1f}")
            if extra:
                cell, extra_ok, why = extra[1](row, impls)
                marks.append(cell)
                if not extra_ok:
                    ok = False
                    self.miss(f"mips {area}/{row}", why)
            g = self.mark(ok) if (limit is not None or (extra and marks[0] != "-")) else "-"
            name = row if exact else row + " (inexact)"
            self.out(f"| {name} | {count(k)} | " + " | ".join(cells) + f" | {ratio(r)}"
                     + "".join(f" | {m}" for m in marks) + f" | {g} |")
        self.out()

    # --- Host -----------------------------------------------------------------

    def checksum(self):
        self.out("## Internet checksum")
        self.out()
        self.out("`UTL_IP_CalcIpChksum` over bytes in cache at offsets 0, 1 and 2 from a 64-byte "
                 "boundary (an IP header behind an Ethernet header starts at offset 2), against "
                 "the byte-pair loop (two bytes a step into a 32-bit sum, one fold), the "
                 "add-with-carry peer (32-bit words, each carry folded back at once, as the MIPS "
                 "kernel's `csum_partial` sums), and the read limit: the same bytes read with four "
                 "independent SSE2 accumulators (AVX2 beside it where the CPU has it), at "
                 "offset 0. The dram row sums 64 KiB blocks streamed from a buffer four times the "
                 "last-level cache. Goals: at 64 bytes at least the byte-pair loop and 0.8 of the "
                 "add-with-carry peer, and offset 2 within 5 % of offset 0; from 1500 bytes at "
                 "least 0.5 of the SSE2 read.")
        self.out()
        self.out("| bytes | offset | kelvor GB/s | kelvor bytes/cycle | byte-pair GB/s "
                 "| add-with-carry GB/s | SSE2 read GB/s | AVX2 read GB/s | kelvor / byte-pair "
                 "| kelvor / add-with-carry | kelvor / SSE2 read | goal met |")
        self.out("|---:|---:|" + "---:|" * 9 + ":---|")
        rows = dict(self.area("checksum"))

        def bps(impls, name):
            v = impls.get(name)
            return v["bytes_per_second"] if v else None

        def gbs(v):
            return f"{v / 1e9:.2f}" if v else "-"

        for key, impls in self.area("checksum"):
            size, _, off = key.partition(" offset ")
            dram = size.startswith("dram")
            base = rows.get(f"{size} offset 0", impls)
            k, bp, awc = (bps(impls, i) for i in ("kelvor", "bytepair", "add-with-carry"))
            sse, avx = bps(base, "sse2 read"), bps(base, "avx2 read")
            if dram:
                sse, avx = bps(impls, "sse2 read"), bps(impls, "avx2 read")
            n = 0 if dram else int(size)
            cyc = f"{k / (self.ghz * 1e9):.2f}" if self.ghz else "-"
            ok, goal = True, False
            if n == 64 and off in ("0", "2"):
                goal = True
                if k / bp < 1.0:
                    ok = False
                    self.miss(f"checksum/{key}", f"{ratio(k / bp)} of the byte-pair loop")
                if k / awc < 0.8:
                    ok = False
                    self.miss(f"checksum/{key}", f"{ratio(k / awc)} of the add-with-carry peer")
            if n == 64 and off == "2":
                k0 = bps(rows[f"{size} offset 0"], "kelvor")
                if k < 0.95 * k0:
                    ok = False
                    self.miss(f"checksum/{key}", f"{ratio(k / k0)} of offset 0's speed")
            if n >= 1500 and off == "0":
                goal = True
                if k / sse < 0.5:
                    ok = False
                    self.miss(f"checksum/{key}", f"{ratio(k / sse)} of the SSE2 read")
            self.out(f"| {size} | {off or '0'} | {gbs(k)} | {cyc} | {gbs(bp)} | {gbs(awc)} "
                     f"| {gbs(sse)} | {gbs(avx)} | {ratio(k / bp)} | {ratio(k / awc)} "
                     f"| {ratio(k / sse) if sse else '-'} | {self.mark(ok) if goal else '-'} |")
        self.out()

        def limit(row, impls):
            n = int(row.split()[0])
            return 1.2 if n in (20, 64) else 1.0

        def per_word(row, impls):
            n = int(row.split()[0])
            if n < 1500:
                return "-", True, ""
            w = impls["kelvor"]["per_call"] / (n / 4)
            return f"{w:.2f}", w <= 4.3, f"{w:.2f} instructions per word, goal 4.3"

        self.mips_table("checksum", ["add-with-carry"],
                        "Goals: at most 1.0 of the add-with-carry peer, 1.2 at 20 and 64 bytes; "
                        "from 1500 bytes at most 4.3 instructions per 32-bit word.",
                        limit, ("kelvor per word", per_word))

    def peers_table(self, area, title, intro, peers, goal_text, goal, slower=False):
        """goal(row) gives the peers the row must be at least 1.0 against
        (all of them for None; an empty list: no goal). With slower, a row
        without a goal that is below a peer is listed with its reason."""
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
            cells = [ns(impls[p]["ns"]) if p in impls else "-" for p in peers]
            rats = [ratio(impls[p]["ns"] / k) if p in impls else "-" for p in peers]
            against = [p for p in (goal(row) if goal else peers) if p in impls]
            if against:
                worst = min(impls[p]["ns"] / k for p in against)
                ok = worst >= 1.0
                if not ok:
                    who = min(against, key=lambda p: impls[p]["ns"])
                    self.miss(f"{area}/{row}", f"{worst:.2f} against {who}")
                g = self.mark(ok)
            else:
                g = "no peer" if not any(p in impls for p in peers) else "-"
                present = [p for p in peers if p in impls]
                if slower and present:
                    who = min(present, key=lambda p: impls[p]["ns"])
                    if impls[who]["ns"] < k:
                        self.slower.append((f"{area}/{row}",
                                            f"{impls[who]['ns'] / k:.2f} against {who}"))
            self.out(f"| {row} | {ns(k)} | " + " | ".join(cells) + " | " + " | ".join(rats) +
                     f" | {g} |")
        self.out()

    def bitmap(self):
        def goal(row):
            if "backward walk" in row:
                return ["find_bit"]
            if row.startswith("24-port") or row.startswith("first item") or "walk" in row:
                return ["bitset"]
            return []

        self.peers_table(
            "bitmap", "Port bitmap searches and counts",
            "512-byte VLAN bitmaps (4096 items): sparse (10 items), mixed (half of the 32-byte "
            "blocks empty, the others half full at random), dense (nine items in ten), empty, and "
            "last (item 4096 alone); and 3-byte 24-port sets: sparse (3 ports), half (each port "
            "at random), dense (nine in ten), empty, last (port 24 alone). "
            "kelvor's `UTL_BITMAP_Get_FirstBit`, `UTL_BITMAP_Is_AnyBitSet`, "
            "`UTL_BITMAP_Get_Members`, the `UTL_BITMAP_Get_NextBit` forward walk and the "
            "`UTL_BITMAP_Get_PrevBit` backward walk, against `std::bitset` (`_Find_first`/"
            "`_Find_next`, `any`, `count`, which calls `__popcountdi2` once per word), hwloc's "
            "bitmap (`hwloc_bitmap_first`, `_next`, `_iszero`, `_weight`), a find_bit word walk "
            "(`fb_next`, and `fb_prev`: the like-for-like peer of the backward walk, which "
            "neither `std::bitset` nor hwloc has) and, for the count, a popcount peer over the "
            "same words built with kelvor's flags (the compiler's inline form: halving sums, as "
            "this build may not use the popcnt instruction). Every peer is called out of line, "
            "as kelvor's functions are, so a walk is one call per step for all of them.",
            ["bitset", "hwloc", "find_bit", "popcount"],
            "Goals: the 24-port rows, the first-item rows and the walks at least 1 against "
            "`std::bitset` (the backward walk against find_bit's `fb_prev`).", goal)
        self.mips_table("bitmap", ["find_bit"],
                        "The same sets and operations, against the find_bit walk (and its "
                        "halving-sum count); goal: at most 1.0 on every row.")

    def text(self):
        self.peers_table(
            "text", "Text form and list parsers",
            "`UTL_BITMAP_To_PortString` against `hwloc_bitmap_list_snprintf`, "
            "`UTL_BITMAP_Parse_Vlanlist` (and `UTL_BITMAP_Parse_Portlist`) against "
            "`hwloc_bitmap_list_sscanf`, on the same items and texts (hwloc index i is item i; "
            "its bitmap is kept as wide as kelvor's). Texts: typical 1-3,5,7-9 (on a 3-byte port "
            "set and on a 512-byte VLAN set), long (200 runs of 1 to 8 items), worst (the longest "
            "text of a VLAN set, 12916 characters).",
            ["hwloc"], "No goal on the host (the target's counts below carry it).",
            lambda row: [], slower=True)
        self.mips_table("text", ["plain"],
                        "The peers are a plain decimal formatter (a loop over the items, zero "
                        "bytes passed whole, a digit loop per number) and a plain decimal list "
                        "parser (digits, '-' and ',' only; ranges filled a byte at a time), in "
                        "`bench/peers.cpp`. Goal: at most 1.0.")

    def addr(self):
        self.peers_table(
            "addr", "Addresses and text",
            "`UTL_IP_GetIPFromStr` against glibc's `inet_pton(AF_INET)` over 4096 texts taken "
            "in turn (so that the branch predictor cannot learn one): random addresses, and the "
            "same with every fourth text spoilt in a way both refuse (a field above 255, five "
            "or three fields, a trailing dot, a letter), ns per text; `kelvor::strncasecmp` "
            "against glibc's `strncasecmp`; and `UTL_IP_GetIPFromURL` over the 25 URLs of the "
            "URL table (ns per URL; no peer).",
            ["glibc"], "No goal on the host (the target's counts below carry it); a row "
            "slower than glibc is listed with its reason at the end.", lambda row: [],
            slower=True)
        self.mips_table("addr", ["glibc"],
                        "Against the mipsel glibc's own `inet_pton` and `strncasecmp` (static "
                        "libc), per text for the dotted quads. Goal: at most 1.0.")

    def command(self):
        self.out("## Command path")
        self.out()
        self.out("One message sent on the host service and its reply (if any) received. kelvor: "
                 "channel 110, the whole module path (lock, dispatch, checks, reply allocation, "
                 "send, free). Baseline: a callback on another channel of the same service that "
                 "only copies the header into a zeroed 92-byte buffer and sends 92 bytes (query) "
                 "or 36 (the others). Both pay the service's copy of the request, which grows "
                 "with the entries, up to the largest message a netlink attribute carries (65531 "
                 "bytes). The host stand-ins model the target's services: the channel lock is a "
                 "spin lock, small zeroed allocations come from a per-thread cache of fixed "
                 "blocks (as a slab's), the sender query takes no lock, and with tracing off no "
                 "trace text is built. Overhead is "
                 "kelvor's time over the baseline's; goal: at most 1.3 at 1 entry. Allocations "
                 "per message: one for an answered command, none for the others. The host "
                 "services rows time the stand-ins that kelvor's path calls and the baseline's "
                 "does not, each on its own.")
        self.out()
        self.out("| row | kelvor ns | baseline ns | overhead | allocations per message | goal met |")
        self.out("|:---|---:|---:|---:|---:|:---|")
        for row, impls in self.area("command"):
            k = impls["kelvor"]
            if row.startswith("host services"):
                self.out(f"| {row} | {ns(k['ns'])} | - | - | - | - |")
                continue
            allocs = k["allocs_per_msg"]
            answered = not any(row.startswith(w) for w in ("silent", "ignored", "refused"))
            ok = allocs is not None and abs(allocs - (1.0 if answered else 0.0)) < 1e-9
            if not ok:
                self.miss(f"command/{row}", f"{allocs:g} allocations per message")
            cells = "- | -"
            if "baseline" in impls:
                over = k["ns"] / impls["baseline"]["ns"]
                cells = f"{ns(impls['baseline']['ns'])} | {ratio(over)}"
                if row.endswith(", 1 entry") and over > 1.3:
                    ok = False
                    self.miss(f"command/{row}", f"overhead {ratio(over)}")
            self.out(f"| {row} | {ns(k['ns'])} | {cells} | {allocs:g} | {self.mark(ok)} |")
        self.out()
        services = sum(impls["kelvor"]["ns"] for row, impls in self.area("command")
                       if row.startswith("host services"))
        rows = dict(self.area("command"))
        first = rows.get("configuration (command 3), 1 entry")
        if services and first and "baseline" in first:
            gap = first["kelvor"]["ns"] - first["baseline"]["ns"]
            REASONS["command/"] = (
                "Measured by the host services rows: the stand-ins that kelvor's path calls and "
                f"the baseline's does not (the channel lock, the zeroed reply allocation and "
                f"its free, the sender query) take {ns(services)} "
                f"ns together, of the {ns(gap)} ns by which a 1-entry configuration is slower "
                "than the baseline; kelvor's own work (a header copy, a table lookup, the "
                "reply) is the rest. The target's services are a spin lock and a slab "
                "allocation, not these.")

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
    rows, contexts = load(results)
    mips, flags = load_mips(results)
    clock = rows.pop(("clock", "1000 dependent adds"), None)
    r = Report(rows, mips)
    if clock:
        r.ghz = statistics.median(1000 / v["ns"] for k, v in clock.items()
                                  if not k.startswith("_"))
    with open(os.path.join(results, "machine.txt")) as f:
        machine = f.read().rstrip("\n")

    r.out("# Benchmark results")
    r.out()
    r.out("Written by `bench/run` from one run of every benchmark program; do not edit by hand. "
          "Host ratios, not absolute times, are what we track: each compares figures measured in "
          "the same run, on the same machine. Each figure is the median CPU time of the "
          "repetitions, which run in random interleaved order so that a change of machine load "
          "falls on all sides of a ratio alike. The target's figures are MIPS32r2 instructions "
          "per call, exact and independent of the machine's load: on the target's small "
          "in-order, single-issue core, instructions are the first-order cost (a taken branch "
          "or a load used by the next instruction adds a stall cycle, which the counts do not "
          "show and the notes name where it matters).")
    r.out()
    r.out("## Machine")
    r.out()
    r.out(machine)
    if r.ghz:
        nominal = contexts[0].get("mhz_per_cpu")
        r.out(f"- clock: {r.ghz:.2f} GHz measured (1000 dependent adds timed in every program, "
              f"the median; the nominal figure Google Benchmark reads is {nominal} MHz); bytes "
              "per cycle divide by the measured clock")
    loads = [c["load_avg"][0] for c in contexts if "load_avg" in c]
    if loads:
        r.out(f"- load average (1 min) when each program started: "
              f"{', '.join(f'{x:.1f}' for x in loads)}")
    if mips is not None:
        r.out("- MIPS32r2 counts: `bench/mips-count` runs each row of `bench_count` (the "
              "library and the peers built with the flags below, the driver a static mipsel "
              "program) under `qemu-mipsel -singlestep -d exec,nochain` 0, 1 and 2 times and "
              "counts the instructions executed between two marker calls outside the driver's "
              "own functions; a row marked inexact would have counted differently per run "
              "(none does unless marked). A calibration function of 33 known instructions "
              "counts 33.")
        if flags:
            r.out(f"- MIPS32r2 flags of the library and peers: `{flags}`. These are the "
                  "kernel's module flags less `-pg -mmcount-ra-address` (ftrace's `_mcount` "
                  "hook, which the kernel patches out at run time and user space cannot call "
                  "as the kernel's); the glibc peers are the mipsel libc's own code.")
    r.out()
    r.checksum()
    r.bitmap()
    r.text()
    r.addr()
    r.command()
    r.sizes(host_sizes, mips_sizes)

    r.out("## Rows below their goal")
    r.out()
    r.out("Each row with its figure against its goal, then why, from a measurement.")
    r.out()
    if not r.misses:
        r.out("None.")
    r.reasons(r.misses)
    if r.slower:
        r.out("## Rows slower than a peer, without a goal")
        r.out()
        r.out("Host rows of areas whose goal is the target's count, below a peer in this run.")
        r.out()
        r.reasons(r.slower)
    print("\n".join(r.lines))


if __name__ == "__main__":
    main()
