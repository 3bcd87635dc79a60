#!/usr/bin/env python3
"""Stands in for the print command in tests.

Usage: print_recorder.py FOLDER ARGS...

Records one job in FOLDER: "job-N.args" holds ARGS one a line, and
"job-N.pdf" a copy of the last argument (the spooled document). Exits 0;
exits 3 when FOLDER holds a file named "fail" (a print system that refuses
the job).
"""
import os
import sys


def main():
    if len(sys.argv) < 3:
        print("usage: print_recorder.py FOLDER ARGS...", file=sys.stderr)
        return 2
    folder, args = sys.argv[1], sys.argv[2:]
    if os.path.exists(os.path.join(folder, "fail")):
        return 3
    number = 1
    while os.path.exists(os.path.join(folder, "job-%d.args" % number)):
        number += 1
    base = os.path.join(folder, "job-%d" % number)
    # Read and written whole (not shutil's copy: its imports cost more than a
    # job's copying, and the recorder is started for every job).
    with open(args[-1], "rb") as document, open(base + ".pdf", "wb") as copy:
        copy.write(document.read())
    with open(base + ".args", "w", encoding="utf-8", errors="surrogateescape") as out:
        for arg in args:
            out.write(arg + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
