#!/usr/bin/env bash
# Counts the system calls of a hot KAVROPreLinkTestLink of an SE link: runs
# kavro_bench_hot_syscalls under `strace -f` and counts the calls between its two markers.
# Prints the count per call and the calls themselves; fails above the goal.
#   count_syscalls.sh PROGRAM [GOAL]     GOAL defaults to 12
set -euo pipefail
program=$1
goal=${2:-12}
calls=50
if ! command -v strace >/dev/null; then
  echo "strace is not installed (Debian package strace)" >&2
  exit 1
fi
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
strace -f -qq -o "$trace" "$program" "$calls" >/dev/null
between=$(awk '/kavro-hot-call-begin/ {on = 1; next} /kavro-hot-call-end/ {on = 0} on' "$trace")
total=$(printf '%s\n' "$between" | grep -c . || true)
per_call=$(( (total + calls - 1) / calls ))
echo "system calls of one hot KAVROPreLinkTestLink (SE link, demo-sized database): $per_call (goal: at most $goal)"
echo "one call:"
# sed, not head: with pipefail, head leaving early would fail the pipeline on SIGPIPE.
printf '%s\n' "$between" | sed -nE "1,${per_call}s/^[0-9]+ +/  /p" | cut -c1-150
if [ "$per_call" -gt "$goal" ]; then
  echo "above the goal" >&2
  exit 1
fi
