#!/bin/sh
# Stands in for the print command in tests, as print_recorder.py does, for
# the price of a shell's start (the recorder is started for every job).
#
# Usage: print_recorder.sh FOLDER ARGS...
#
# Records one job in FOLDER: "job-N.args" holds ARGS one a line, and
# "job-N.pdf" a copy of the last argument (the spooled document). Exits 0;
# exits 3 when FOLDER holds a file named "fail" (a print system that refuses
# the job).
if [ $# -lt 2 ]; then
    echo "usage: print_recorder.sh FOLDER ARGS..." >&2
    exit 2
fi
folder=$1
shift
[ -e "$folder/fail" ] && exit 3
number=1
while [ -e "$folder/job-$number.args" ]; do number=$((number + 1)); done
for document; do :; done
base=$folder/job-$number
# The copy first: a job counts once its arguments are there.
cat -- "$document" >"$base.pdf" || exit 1
printf '%s\n' "$@" >"$base.args"
