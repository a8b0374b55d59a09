#!/usr/bin/env bash
# Runs the grab demo inside the test network and checks what it reports.
#   demo_check.sh QUILLON_GRAB HOST_IF none|camera
set -u
grab="$1"
host_if="$2"
mode="$3"
started=$(date +%s%N)
out="$("$grab" --seconds 2 2>&1)"
rc=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
fail=0
check() {  # check DESCRIPTION PATTERN
  if ! grep -qE "$2" <<<"$out"; then
    echo "FAILED: $1: no match for '$2' in:" >&2
    echo "$out" >&2
    fail=1
  fi
}
if [ "$mode" = none ]; then
  [ $rc -eq 1 ] || { echo "FAILED: exit code $rc without a camera" >&2; fail=1; }
  check "names the interfaces searched" "^quillon-grab: no camera found on .*$host_if"
  if grep -q "SUCCESS" <<<"$out"; then echo "FAILED: a success text in a failure: $out" >&2; fail=1; fi
  # One discovery of 1 s on each of the test network's few interfaces, not a retry loop of many seconds.
  [ $elapsed_ms -lt 8000 ] || { echo "FAILED: no camera reported after $elapsed_ms ms" >&2; fail=1; }
else
  [ $rc -eq 0 ] || { echo "FAILED: exit code $rc with a camera" >&2; fail=1; }
  check "frames and their rate" "^frames +[1-9][0-9]* in [0-9.]+ s from the first to the last \\([0-9.]+ frames/s\\)"
  check "one count of frames" "^lost +[0-9]+ \\(incomplete [0-9]+\\)$"
  check "image size" "^image +640 x 480"
fi
echo "$out"
exit $fail
