#!/usr/bin/env python3
"""Holds the -j output of every kelvorctl command to kelvorctl.schema.json:
each case's every output line (the whole output with -p) validates against
the part of the schema its command names, and against the whole schema as
exactly that part.

    kelvorctl_schema.py KELVORCTL SCHEMA
"""
import json
import subprocess
import sys

import jsonschema

QUERY_HEX = "0000000000010100000000005c000000010000000000000000000000000000000000000000" + "00" * 56
LONG_QUERY_HEX = QUERY_HEX + "ff"  # a byte past its entry

# (the schema part, arguments, standard input, exit status)
CASES = [
    ("request", ["query", "100"], None, 0),
    ("request", ["query", "5", "--command", "2"], None, 0),
    ("request", ["--trace", "query", "5"], None, 0),
    ("request", ["--fail-alloc", "query", "5"], None, 3),
    ("request", ["--param", "kelvor_debug=1", "query", "5"], None, 0),
    ("request", ["set", "10", "--ports", "1-4", "20", "--ports", "5-8", "--ports-b", "24",
                 "30", "--ports", "9-12"], None, 0),
    ("request", ["send", "7"], None, 0),
    ("request", ["send", "14"], None, 1),
    ("request", ["send", "2", "--entries", "3", "--vlan", "9"], None, 0),
    ("request", ["send", "4", "--msg-type", "257", "--entries", "0"], None, 0),
    ("request", ["send", "3", "--entry-count", "0"], None, 1),
    ("request", ["raw", "00"], None, 1),
    ("request", ["raw", QUERY_HEX], None, 0),
    ("request", ["raw", LONG_QUERY_HEX], None, 0),
    ("request", ["raw", "--keep-sender", QUERY_HEX], None, 1),
    ("request", ["batch", "--force", "-"],
     "# a comment\n\n" + QUERY_HEX + "\n00\n" + QUERY_HEX[:80] + "\n", 1),
    ("request", ["-p", "query", "100"], None, 0),
    ("list", ["portlist", "1-4,7"], None, 0),
    ("list", ["portlist", "1-30"], None, 0),
    ("list", ["vlanlist", "1-3,10,100-200"], None, 0),
    ("list", ["vlanlist", "0-5000"], None, 0),
    ("ip", ["ip", "192.168.1.10"], None, 0),
    ("ip", ["ip", "10.0.0.1/255.255.255.0"], None, 0),
    ("ip", ["ip", "nonsense"], None, 0),
    ("url", ["url", "https://10.0.0.1:8443/x"], None, 0),
    ("url", ["url", "ftp://x"], None, 0),
    ("csum", ["csum", "45000073000040004011b861c0a80001c0a800c7"], None, 0),
    ("param", ["param", "kelvor_debug"], None, 0),
    ("param", ["param", "kelvor_debug", "5"], None, 0),
    ("banner", ["banner"], None, 0),
    ("version", ["--version"], None, 0),
    ("version", ["--transport", "netlink", "-V"], None, 0),
]


def main():
    ctl, schema_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    whole = jsonschema.Draft202012Validator(schema)
    failures = 0
    for part, args, stdin, status in CASES:
        what = "kelvorctl -j " + " ".join(a if len(a) < 40 else a[:16] + "..." for a in args)
        run = subprocess.run([ctl, "-j", *args], input=stdin, capture_output=True, text=True,
                             check=False)
        docs = [run.stdout] if "-p" in args else run.stdout.splitlines()
        problems = []
        if run.returncode != status:
            problems.append(f"exit status {run.returncode}, not {status}: {run.stderr.strip()}")
        if not docs:
            problems.append("no output")
        own = jsonschema.Draft202012Validator({"$defs": schema["$defs"],
                                               "$ref": "#/$defs/" + part})
        for doc in docs:
            try:
                value = json.loads(doc)
            except json.JSONDecodeError as e:
                problems.append(f"not JSON: {e}: {doc[:80]}")
                continue
            problems += [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
                         for e in own.iter_errors(value)]
            if not whole.is_valid(value):
                problems.append("valid as " + part + " but not against the whole schema")
        for p in problems:
            print(f"FAILED: {what}: {p}")
        failures += bool(problems)
        if not problems:
            print(f"ok: {what} ({len(docs)} objects)")
    print(f"{len(CASES) - failures} of {len(CASES)} cases hold to the schema")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
