#!/usr/bin/env python3
"""Writes bench/RESULTS.md from one run of bench/run.

Usage: report.py RESULTS_DIR HOST_SIZES [MIPS_SIZES]

RESULTS_DIR holds one <program>.json per host benchmark program and
machine.txt; when the target was counted, mips-count.json (GCC 12) and
mips-count-gcc11.json with count-flags.txt and count-flags-gcc11.txt. The
size files are scripts/freestanding-size's output (or the word "none").
Every figure printed comes from these files, bench/budget.txt and the goals
of bench/goals.py: nothing else here is a measurement.
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import goals  # noqa: E402

BUDGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "budget.txt")


def split(name):
    area, rest = name.split("/", 1)
    row, impl = rest.rsplit("/", 1)
    return area, row, impl


def load_host(results):
    rows, contexts = {}, []
    for name in sorted(os.listdir(results)):
        if not name.endswith(".json") or name.startswith("mips-count"):
            continue
        with open(os.path.join(results, name)) as f:
            data = json.load(f)
        contexts.append(data["context"])
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            area, row, impl = split(b["run_name"])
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


def load_counts(results, suffix):
    """{(area, row): {impl: count entry}} in the driver's order, or None."""
    path = os.path.join(results, f"mips-count{suffix}.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        data = json.load(f)["rows"]
    rows = {}
    for name, v in data.items():
        area, row, impl = split(name)
        rows.setdefault((area, row), {})[impl] = v
    return rows


def read_text(results, name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read().strip()


def read_budget():
    budget = {}
    if os.path.exists(BUDGET):
        with open(BUDGET) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    count, row = line.rstrip("\n").split("\t", 1)
                    budget[row] = float(count)
    return budget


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


def goal(v):
    return f"{v:.1f}" if round(v * 10) == v * 10 else f"{v:.2f}"


class Report:
    def __init__(self, host, contexts, gcc12, gcc11, budget):
        self.host = host
        self.contexts = contexts
        self.gcc12 = gcc12
        self.gcc11 = gcc11
        self.budget = budget
        self.lines = []
        self.misses = []
        self.ghz = None

    def out(self, line=""):
        self.lines.append(line)

    def inputs(self, area):
        """The inputs' descriptions the host programs recorded, by name."""
        prefix = f"input/{area}/"
        found = {}
        for c in self.contexts:
            for k, v in c.items():
                if k.startswith(prefix):
                    found.setdefault(k[len(prefix):], v)
        return found

    def input_list(self, area, what):
        found = self.inputs(area)
        if found:
            self.out(f"{what}: " + "; ".join(f"{k}, {v}" for k, v in found.items()) + ".")
            self.out()

    # --- The target -----------------------------------------------------------

    def goal_text(self, area):
        parts = []
        for (a, prefix), limit in goals.RATIO.items():
            if a == area:
                parts.append(f"at most {goal(limit)} of the peer" +
                             (f" on the {prefix} rows" if prefix else ""))
        if area == "checksum":
            parts.append(f"from {goals.PER_WORD_FROM} bytes at most {goal(goals.PER_WORD)} "
                         "instructions per 32-bit word")
        text = "Goal: " + "; ".join(parts) + "."
        if not goals.AREAS[area]["hot"]:
            text += (" A row the plain code cannot bring to its goal stays at its budget "
                     "(`budget` below), for the reason given at the end.")
        return text

    def target_table(self, area):
        area_goals = goals.AREAS[area]
        peers = area_goals["peers"]
        self.out(f"### {area_goals['title']}")
        self.out()
        self.out(self.goal_text(area))
        self.out()
        per_word = area == "checksum"
        head = ["row", "kelvor"] + peers + ["kelvor / peer", "goal"]
        head += ["kelvor per word"] if per_word else []
        head += ["budget", "GCC 11 kelvor", "GCC 11 / GCC 12", "goal met"]
        self.out("| " + " | ".join(head) + " |")
        self.out("|:---|" + "---:|" * (len(head) - 2) + ":---|")
        for (a, row), impls in self.gcc12.items():
            if a != area or "kelvor" not in impls:
                continue
            key = f"{area}/{row}"
            k = impls["kelvor"]["per_call"]
            have = [impls[p]["per_call"] for p in peers if p in impls]
            r = k / min(have) if have and min(have) else None
            limit = goals.ratio_goal(area, row) if have else None
            ok, missed = None, []
            if limit is not None:
                ok = r <= limit + 1e-9
                if not ok:
                    missed.append(f"{ratio(r)} of the peer, goal {goal(limit)}")
            cells = [row if all(v["exact"] for v in impls.values()) else row + " (inexact)",
                     count(k)]
            cells += [count(impls[p]["per_call"]) if p in impls else "-" for p in peers]
            cells += [ratio(r) if r is not None else "-", goal(limit) if limit else "-"]
            if per_word:
                words = int(row.split()[0]) / 4
                pw_goal = goals.per_word_goal(area, row)
                cells.append(f"{k / words:.2f}")
                if pw_goal is not None and k / words > pw_goal + 1e-9:
                    ok = False
                    missed.append(f"{k / words:.2f} instructions per word, goal {goal(pw_goal)}")
            b = self.budget.get(key)
            cells.append(count(b) if b is not None else "-")
            cells += self.gcc11_cells(area, row, k)
            at_budget = (ok is False and not area_goals["hot"] and b is not None
                         and k <= b * (1 + goals.BUDGET_SLACK))
            self.misses += [(key, what, "at its budget" if at_budget else None)
                            for what in missed]
            cells.append("budget" if at_budget else
                         "-" if ok is None else "yes" if ok else "**no**")
            self.out("| " + " | ".join(cells) + " |")
        self.out()

    def gcc11_cells(self, area, row, k12):
        v = self.gcc11.get((area, row), {}).get("kelvor") if self.gcc11 else None
        if v is None:
            return ["-", "-"]
        r = v["per_call"] / k12 if k12 else 1.0
        cell = ratio(r)
        if r > goals.GCC11 + 1e-9:
            cell = f"**{cell}**"
            self.misses.append((f"{area}/{row}", f"GCC 11 counts {ratio(r)} of GCC 12, goal "
                                f"{goal(goals.GCC11)}", None))
        return [count(v["per_call"]), cell]

    def target(self, flags12, flags11):
        self.out("## The target: MIPS32r2 instructions per call")
        self.out()
        if self.gcc12 is None:
            self.out("Not counted here (no cross compiler or qemu-mipsel).")
            self.out()
            return
        self.out("Instructions executed inside one call (the callee and all it calls, up to "
                 "its return; per whole walk for the walks, per text for the dotted quads), "
                 "counted under qemu-mipsel (`bench/mips-count`): exact, and independent of the "
                 "machine's load. The command rows count from the channel's receive callback to "
                 "the reply's send (to the callback's return where there is no reply), the "
                 "platform services' stand-ins excluded (`bench/count_platform.cpp`). kelvor "
                 "over its peer, so below 1 means kelvor executes fewer. The budget is the row's "
                 "accepted count (`bench/budget.txt`), which the MIPS build's `bench.budget` "
                 f"test holds it to within {goals.BUDGET_SLACK:.0%}. The GCC 11 columns count "
                 "the same rows built by Debian's `mipsel-linux-gnu-g++-11`; goal: each at most "
                 f"{goal(goals.GCC11)} of GCC 12's count.")
        self.out()
        if flags12:
            self.out(f"- GCC 12 flags of the library, the module and the peers: `{flags12}`")
        if flags11 and flags11 != flags12:
            self.out(f"- GCC 11 flags: `{flags11}`")
        self.out("- These are the kernel's module flags less `-pg -mmcount-ra-address` "
                 "(ftrace's `_mcount` hook, which the kernel patches out at run time); the "
                 "glibc peers are the mipsel libc's own code.")
        if self.gcc11 is None:
            self.out("- GCC 11 not counted here (no `mipsel-linux-gnu-g++-11`).")
        self.out()
        self.input_list("bitmap", "Sets")
        self.input_list("text", "Texts")
        for area in goals.AREAS:
            self.target_table(area)

    # --- The host -------------------------------------------------------------

    def area(self, area):
        rows = [(row, impls) for (a, row), impls in self.host.items() if a == area]
        return sorted(rows, key=lambda r: r[1]["_order"])

    def host_table(self, area, title, intro, peers):
        self.out(f"### {title}")
        self.out()
        self.out(intro + " Figures are ns per call (per whole walk for the walks); a ratio is "
                 "the peer's time over kelvor's, so above 1 means kelvor is faster.")
        self.out()
        self.out("| row | kelvor ns | " + " | ".join(f"{p} ns" for p in peers) + " | " +
                 " | ".join(f"vs {p}" for p in peers) + " |")
        self.out("|:---|" + "---:|" * (1 + 2 * len(peers)))
        for row, impls in self.area(area):
            per_item = impls["kelvor"]["items_per_second"]
            k = 1e9 / per_item if per_item else impls["kelvor"]["ns"]
            cells = [ns(impls[p]["ns"]) if p in impls else "-" for p in peers]
            rats = [ratio(impls[p]["ns"] / k) if p in impls else "-" for p in peers]
            self.out(f"| {row} | {ns(k)} | " + " | ".join(cells) + " | " + " | ".join(rats) +
                     " |")
        self.out()

    def host_checksum(self):
        self.out("### Internet checksum")
        self.out()
        self.out("`UTL_IP_CalcIpChksum` over bytes in cache, against the byte-pair loop (two "
                 "bytes a step into a 32-bit sum, one fold), the add-with-carry peer, and the "
                 "read limit: the same bytes read with four independent SSE2 accumulators (AVX2 "
                 "beside it where the CPU has it), at offset 0. The dram row sums blocks streamed "
                 "from a buffer larger than the last-level cache. Ratios are kelvor's "
                 "bytes per second over the peer's.")
        self.out()
        self.out("| bytes | offset | kelvor GB/s | kelvor bytes/cycle | byte-pair GB/s "
                 "| add-with-carry GB/s | SSE2 read GB/s | AVX2 read GB/s | kelvor / byte-pair "
                 "| kelvor / add-with-carry | kelvor / SSE2 read |")
        self.out("|---:|---:|" + "---:|" * 9)
        rows = dict(self.area("checksum"))

        def bps(impls, name):
            v = impls.get(name)
            return v["bytes_per_second"] if v else None

        def gbs(v):
            return f"{v / 1e9:.2f}" if v else "-"

        def over(a, b):
            return ratio(a / b) if a and b else "-"

        for key, impls in self.area("checksum"):
            size, _, off = key.partition(" offset ")
            base = impls if size.startswith("dram") else rows.get(f"{size} offset 0", impls)
            k, bp, awc = (bps(impls, i) for i in ("kelvor", "bytepair", "add-with-carry"))
            sse, avx = bps(base, "sse2 read"), bps(base, "avx2 read")
            cyc = f"{k / (self.ghz * 1e9):.2f}" if self.ghz and k else "-"
            self.out(f"| {size} | {off or '0'} | {gbs(k)} | {cyc} | {gbs(bp)} | {gbs(awc)} | "
                     f"{gbs(sse)} | {gbs(avx)} | {over(k, bp)} | {over(k, awc)} | "
                     f"{over(k, sse)} |")
        self.out()

    def host_command(self):
        self.out("### Command path")
        self.out()
        self.out("One message sent on the host service and its reply (if any) received: "
                 "kelvor on channel 110 (the whole module path: lock, dispatch, checks, reply "
                 "allocation, send, free), and the copy-and-send baseline on another channel. "
                 "Both pay the host service's copy of the request, which grows with the "
                 "entries. The host stand-ins of the lock and the heap are a mutex and libc's "
                 "allocator. Overhead is kelvor's time over the baseline's; allocations per "
                 "message are kelvor's.")
        self.out()
        self.out("| row | kelvor ns | baseline ns | overhead | allocations per message |")
        self.out("|:---|---:|---:|---:|---:|")
        for row, impls in self.area("command"):
            k = impls["kelvor"]
            allocs = k["allocs_per_msg"]
            cells = "- | -"
            if "baseline" in impls:
                cells = f"{ns(impls['baseline']['ns'])} | {ratio(k['ns'] / impls['baseline']['ns'])}"
            a = f"{allocs:g}" if allocs is not None else "-"
            self.out(f"| {row} | {ns(k['ns'])} | {cells} | {a} |")
        self.out()

    def hosts(self):
        self.out("## The host: information")
        self.out()
        self.out("The host is a test bed: these rows have no goal. Each figure is the median "
                 "CPU time of the repetitions, which run in random interleaved order so that a "
                 "change of machine load falls on all sides of a ratio alike; the peers are "
                 "measured in the same run, and the inputs are the target's.")
        self.out()
        self.host_checksum()
        self.host_table(
            "bitmap", "Port bitmap searches and counts",
            "kelvor's `UTL_BITMAP_Get_FirstBit`, `UTL_BITMAP_Is_AnyBitSet`, "
            "`UTL_BITMAP_Get_Members`, the `UTL_BITMAP_Get_NextBit` forward walk and the "
            "`UTL_BITMAP_Get_PrevBit` backward walk, against `std::bitset` (`_Find_first`/"
            "`_Find_next`, `any`, `count`), hwloc's bitmap (`hwloc_bitmap_first`, `_next`, "
            "`_iszero`, `_weight`), the find_bit word walk (`fb_next`, and `fb_prev` for the "
            "backward walk) and, for the count, a popcount over the same words built with "
            "kelvor's flags. Every peer is called out of line, as kelvor's functions are.",
            ["bitset", "hwloc", "find_bit", "popcount"])
        self.host_table(
            "text", "Text form and list parsers",
            "`UTL_BITMAP_To_PortString` against `hwloc_bitmap_list_snprintf`, "
            "`UTL_BITMAP_Parse_Vlanlist` (and `UTL_BITMAP_Parse_Portlist`) against "
            "`hwloc_bitmap_list_sscanf`, on the same items and texts.", ["hwloc"])
        self.host_table(
            "addr", "Addresses and text",
            "`UTL_IP_GetIPFromStr` against glibc's `inet_pton(AF_INET)` over the dotted quads "
            "taken in turn (ns per text), `kelvor::strncasecmp` against glibc's "
            "`strncasecmp`, and `UTL_IP_GetIPFromURL` over a table of URLs (ns per URL; no "
            "peer).", ["glibc"])
        self.host_command()

    # --- Sizes and the closing list --------------------------------------------

    def sizes(self, host, mips):
        self.out("## Code size")
        self.out()
        self.out("Text + data of the freestanding module object, per unit (bss apart), as "
                 "`scripts/freestanding-size` gives it: the host build (x86-64, the host "
                 "compiler's -O3 of this build) and the target build (MIPS32r2, the kernel's "
                 "code-generation flags, GCC 12).")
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
            hc, mc = h.get(u), m.get(u)
            hs = f"{hc[0]} | {hc[1]} | {hc[3]}" if hc else "- | - | -"
            ms = f"{mc[0]} | {mc[1]} | {mc[3]}" if mc else "- | - | -"
            name = "**total (linked object)**" if u == "total" else f"`{u}`"
            self.out(f"| {name} | {hs} | {ms} |")
        self.out()

    def closing(self):
        self.out("## Target rows below their goal")
        self.out()
        if not self.misses:
            self.out("None.")
            self.out()
            return
        for key, what, budget in self.misses:
            line = f"- `{key}`: {what}"
            if budget:
                why = goals.reason(key) or "(no reason recorded in bench/goals.py)"
                line += f"; {budget}. {why}"
            self.out(line + ("" if line.endswith(".") else "."))
        self.out()


def main():
    results, host_sizes = sys.argv[1], sys.argv[2]
    mips_sizes = sys.argv[3] if len(sys.argv) > 3 else "none"
    host, contexts = load_host(results)
    clock = host.pop(("clock", "1000 dependent adds"), None)
    r = Report(host, contexts, load_counts(results, ""), load_counts(results, "-gcc11"),
               read_budget())
    if clock:
        r.ghz = statistics.median(1000 / v["ns"] for k, v in clock.items()
                                  if not k.startswith("_"))
    machine = read_text(results, "machine.txt") or ""

    r.out("# Benchmark results")
    r.out()
    r.out("Written by `bench/run` from one run; do not edit by hand. The goals are the "
          "target's: MIPS32r2 instructions per call, exact and independent of the machine's "
          "load, on a small in-order, single-issue core where instructions are the "
          "first-order cost (a taken branch or a load used by the next instruction adds a "
          "stall cycle, which the counts do not show). The goals are those of "
          "`bench/goals.py`; the host rows are information.")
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
    r.out()
    r.target(read_text(results, "count-flags.txt"), read_text(results, "count-flags-gcc11.txt"))
    r.hosts()
    r.sizes(host_sizes, mips_sizes)
    r.closing()
    print("\n".join(r.lines))


if __name__ == "__main__":
    main()
