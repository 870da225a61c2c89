#!/usr/bin/env bash
# The built program as two processes: a second start hands its command line to the running
# one, "-diag" never does, a primary that does not answer makes the second start fail, and
# an unprivileged primary drops a message of another user. Runs inside tests/tools/isolate.
set -u
program=$1
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0
export QT_QPA_PLATFORM=offscreen
# The central configuration's server is a closed port on this machine.
export QSCRIVO_CONFIG_URL=https://127.0.0.1:9/config/
logdir="$XDG_CACHE_HOME/qscrivo4/log"
mkdir -p -m 0700 "$XDG_CACHE_HOME/qscrivo4" "$logdir"
log="$logdir/qscrivo4.log"
: > "$log"; chmod 0600 "$log"
work=$(mktemp -d "$TMPDIR/handover.XXXXXX")
mkdir -p "$work/docs"
printf 'pdf' > "$work/docs/a b.pdf"
printf 'pdf' > "$work/docs/x\", \"y.pdf"
printf 'pdf' > "$work/docs/-diagram.pdf"
printf 'c' > "$work/docs/box.asice"
printf 'c' > "$work/docs/box.ARCA2"

wait_for() { # pattern file seconds
	local i=0
	while [ $i -lt $(( $3 * 10 )) ]; do
		grep -qF -- "$1" "$2" 2>/dev/null && return 0
		sleep 0.1; i=$((i + 1))
	done
	return 1
}

"$program" "$work/docs/box.asice" > "$work/primary.out" 2>&1 &
primary=$!
wait_for "Open in window $work/docs/box.asice page 0 sign false" "$log" 60 || fail "the primary opened no window"
: > "$log"

# Relative paths, resolved in the second start's folder; a name holding the separator.
(cd "$work/docs" && "$program" "a b.pdf" "x\", \"y.pdf" "-diagram.pdf" -sign)
rc=$?
[ $rc -eq 0 ] || fail "second start ended $rc"
wait_for "Open in window $work/docs/a b.pdf, $work/docs/x\", \"y.pdf, $work/docs/-diagram.pdf page 0 sign true" "$log" 20 \
	|| fail "the primary did not open the handed-over files: $(grep 'Open in window' "$log")"

# A single signature container with -sign is opened, not signed.
(cd "$work/docs" && "$program" -sign box.asice) || fail "second start with -sign failed"
wait_for "Open in window $work/docs/box.asice page 0 sign false" "$log" 20 || fail "-sign on one container was not dropped"

# "-crypto", or a first file of an encrypted container, opens the encryption page.
(cd "$work/docs" && "$program" -crypto "a b.pdf") || fail "second start with -crypto failed"
wait_for "Open in window $work/docs/a b.pdf page 2 sign false" "$log" 20 || fail "-crypto did not choose the encryption page"
(cd "$work/docs" && "$program" box.ARCA2) || fail "second start with an encrypted container failed"
wait_for "Open in window $work/docs/box.ARCA2 page 2 sign false" "$log" 20 || fail ".ARCA2 did not choose the encryption page"

# A path that does not exist is dropped without a message.
"$program" "$work/docs/missing.pdf" || fail "a missing file made the second start fail"

# "-diag" never hands over: the report goes to standard output, or to a file.
out=$("$program" -diag 2>/dev/null); rc=$?
[ $rc -eq 0 ] || fail "-diag ended $rc"
case "$out" in *"Application version: 4.11.0.0"*) ;; *) fail "-diag printed no report";; esac
"$program" "-diag:$work/report.txt" 2>/dev/null || fail "-diag:path failed"
grep -q "Smart Card readers" "$work/report.txt" || fail "-diag:path wrote no report"
err=$("$program" "-diag:$work/none/report.txt" 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "an unwritable report ended $rc"
case "$err" in *"$work/none/report.txt: "*) ;; *) fail "no error on standard error: $err";; esac

# Windowless mode reads the central configuration from the built-in copy without any
# request (a listener on this machine counts connections), leaves the one-time library log
# for the next window start, and shows outside text as text. Without LC_CTYPE the locale
# line names LANG; a C locale is reported as English.
conns="$work/connections"
python3 - "$conns" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
with open(sys.argv[1] + ".port", "w") as f:
    f.write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept()
    with open(sys.argv[1], "a") as f:
        f.write("connection\n")
    c.close()
PY
listener=$!
wait_for "" "$conns.port" 10 || fail "no listener"
port=$(cat "$conns.port")
settings="$XDG_CONFIG_HOME/Torvik/qscrivo4.conf"
mkdir -p "$(dirname "$settings")"
printf '[General]\nLibscrivoppDebug=true\n' > "$settings"
out=$(env -u LANG -u LC_ALL -u LC_MESSAGES LC_CTYPE='<b>ctype</b>' QSCRIVO_CONFIG_URL="https://127.0.0.1:$port/" \
	"$program" '<i>arg</i>' -diag 2>/dev/null)
case "$out" in *"Locale: English/United States / <b>ctype</b>"*) ;; *) fail "locale line: $(echo "$out" | head -1)";; esac
case "$out" in *"Arguments: $program <i>arg</i> -diag"*) ;; *) fail "arguments not shown as text";; esac
case "$out" in *"CONFIG_URL: https://127.0.0.1:$port/"*) ;; *) fail "the report names another configuration address";; esac
case "$out" in *"Central Configuration:"*"SERIAL: "[0-9]*) ;; *) fail "no central configuration in the report";; esac
grep -q '^LibscrivoppDebug=true' "$settings" || fail "the one-time library log option was used up"
out=$(env -u LC_CTYPE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 "$program" -diag 2>/dev/null)
case "$out" in *"Locale: English/United States / C.UTF-8"*) ;; *) fail "locale line without LC_CTYPE: $(echo "$out" | head -1)";; esac
kill $listener; wait $listener 2>/dev/null
[ -e "$conns" ] && fail "windowless mode made $(wc -l < "$conns") request(s)"

# A primary that does not answer: the second start reports it and ends 1.
kill -STOP $primary
err=$("$program" "$work/docs/a b.pdf" 2>&1); rc=$?
kill -CONT $primary
[ $rc -eq 1 ] || fail "an unanswered hand-over ended $rc"
case "$err" in *"did not acknowledge"*) ;; *) fail "no message for the unanswered hand-over: $err";; esac

kill $primary; wait $primary 2>/dev/null

# An unprivileged primary drops a message from root.
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
	uid=65534
	base=$(mktemp -d /tmp/qscrivo-handover.XXXXXX)
	for d in home runtime config data cache tmp bin; do mkdir -m 0700 "$base/$d"; done
	mkdir -p -m 0700 "$base/cache/qscrivo4/log"
	: > "$base/cache/qscrivo4/log/qscrivo4.log"; chmod 0600 "$base/cache/qscrivo4/log/qscrivo4.log"
	cp "$program" "$base/bin/"
	ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | while read -r lib; do
		case "$lib" in /lib/*|/lib64/*|/usr/*) ;; *) cp "$lib" "$base/bin/";; esac
	done
	chown -R $uid:$uid "$base"; chmod 0711 "$base"
	ulog="$base/cache/qscrivo4/log/qscrivo4.log"
	env HOME="$base/home" XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data" \
		XDG_CACHE_HOME="$base/cache" TMPDIR="$base/tmp" LD_LIBRARY_PATH="$base/bin" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
		setpriv --reuid=$uid --regid=$uid --clear-groups -- "$base/bin/$(basename "$program")" &
	upid=$!
	socket=
	for _ in $(seq 600); do
		socket=$(ls "$base"/runtime/*.socket 2>/dev/null | head -1)
		[ -n "$socket" ] && break
		sleep 0.1
	done
	[ -n "$socket" ] || fail "the unprivileged primary has no socket"
	answer=$(python3 - "$socket" "file://$work/docs/box.asice" <<'PY'
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
data = sys.argv[2].encode()
try:
    s.sendall(struct.pack(">I", len(data)) + data)
    s.settimeout(10)
    print("ack" if s.recv(1) == b"\x06" else "dropped")
except OSError:
    print("dropped")
PY
)
	[ "$answer" = dropped ] || fail "root's message was acknowledged"
	wait_for "Dropped a message from user id 0" "$ulog" 10 || fail "the drop was not logged"
	grep -q "box.asice" "$ulog" && fail "the unprivileged primary handled root's message"
	kill $upid; wait $upid 2>/dev/null
	rm -rf "$base"
fi

rm -rf "$work"
if [ $failures -gt 0 ]; then
	echo "$failures check(s) failed"; cat "$log"; exit 1
fi
echo "all hand-over checks passed"
