#!/usr/bin/env python3
"""Writes tests/TestCosts.cmake, the seconds each CTest entry took in a whole
run of the suite, from that run's output.

Run:  ctest --test-dir build/test -j8 | tee run.log
      python3 tools/test_costs.py run.log

CTest starts the entries with the highest COST first. Without it (a fresh
build folder, as CI has, keeps no timings of earlier runs) it starts them in
the order they were added, and an entry of forty seconds added last would
run alone at the end. The table gives each entry its time; an entry new
since the table was written runs with the short ones until it is written
again."""
import os
import re
import sys

LINE = re.compile(r"Test\s+#\d+: (\S+) \.+\s+Passed\s+([0-9.]+) sec")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    costs = {}
    with open(sys.argv[1], encoding="utf-8") as log:
        for line in log:
            found = LINE.search(line)
            if found:
                costs[found.group(1)] = float(found.group(2))
    if not costs:
        sys.exit("test_costs.py: no passed entry in " + sys.argv[1])
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                       "TestCosts.cmake")
    with open(out, "w", encoding="utf-8") as table:
        table.write("# Written by tools/test_costs.py from a whole run of the suite: each\n"
                    "# entry's seconds, CTest's COST (the longest start first).\n"
                    "set(TEKRA_TEST_COSTS\n")
        for name, seconds in sorted(costs.items(), key=lambda item: (-item[1], item[0])):
            table.write("  %s %.1f\n" % (name, seconds))
        table.write(")\n")
    print("test_costs.py: %d entries written to tests/TestCosts.cmake" % len(costs))


if __name__ == "__main__":
    main()
