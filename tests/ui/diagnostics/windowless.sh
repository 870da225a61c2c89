#!/usr/bin/env bash
# The windowless report of the built program: a write that fails, to a file on a full device
# or to standard output on one, is told on standard error and ends with code 1, like an
# output that cannot be opened; the central configuration's metadata stands in the built-in
# file's own member order. Runs inside tests/tools/isolate.
set -u
program=$1
builtin=$2
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "$TMPDIR/windowless.XXXXXX")

# A report that fits nowhere: the file is opened, the write fails.
err=$("$program" -diag:/dev/full 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "a report to /dev/full ended $rc"
case "$err" in *"/dev/full: "*"No space left on device"*) ;; *) fail "no cause for /dev/full: $err";; esac
err=$("$program" -diag 2>&1 >/dev/full); rc=$?
[ $rc -eq 1 ] || fail "a report to a full standard output ended $rc"
case "$err" in *"standard output: "*"No space left on device"*) ;; *) fail "no cause for a full standard output: $err";; esac
# The output that cannot be opened, as before.
err=$("$program" "-diag:$work/none/report.txt" 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "an unopenable report ended $rc"
case "$err" in *"$work/none/report.txt: "*) ;; *) fail "no cause for the unopenable report: $err";; esac

# A sound write: code 0, no failure told, the whole report in the file.
"$program" "-diag:$work/report.txt" 2> "$work/stderr"; rc=$?
[ $rc -eq 0 ] || fail "a report to a file ended $rc"
grep -qF "$work/report.txt: " "$work/stderr" && fail "a sound report told a failure: $(cat "$work/stderr")"
grep -q "Smart Card readers" "$work/report.txt" || fail "the report file is incomplete"

# "META-INF" as the built-in file orders it (not sorted by name).
expected=$(python3 - "$builtin" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    meta = json.load(f)["META-INF"]
print("\n".join("%s: %s" % (k, v) for k, v in meta.items()))
PY
)
shown=$(sed -n '/^Central Configuration:/,/^$/p' "$work/report.txt" | sed '1d;/^$/d')
[ "$shown" = "$expected" ] || fail "META-INF order: got [$shown], the built-in file has [$expected]"
sorted=$(printf '%s\n' "$expected" | sort)
[ "$expected" != "$sorted" ] || fail "the built-in META-INF is in sorted order: the check would prove nothing"

rm -rf "$work"
if [ $failures -gt 0 ]; then
	echo "$failures check(s) failed"; exit 1
fi
echo "all windowless checks passed"
