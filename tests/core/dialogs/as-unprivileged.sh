#!/bin/sh
# Runs a test program as the unprivileged user nobody (65534) when started as root,
# with a private HOME, XDG folders and TMPDIR that this user owns; otherwise runs it
# as it is. When the build folder is out of that user's reach, the program, the
# project's own libraries and the sanitizers' suppressions are copied for it; so is the
# test's data folder named by QSCRIVO_TEST_DIR when the source tree is.
set -u
if [ "$(id -u)" != 0 ]; then
	exec "$@"
fi
uid=65534
base=$(mktemp -d /tmp/qscrivo-unprivileged.XXXXXX) || exit 1
for d in home runtime config data cache tmp bin; do
	mkdir -m 0700 "$base/$d" || exit 1
done
as_user() {
	setpriv --reuid=$uid --regid=$uid --clear-groups -- "$@"
}
program=$1
shift
chown -R $uid:$uid "$base" && chmod 0700 "$base" || exit 1
if ! as_user test -x "$program" -a -r "$program"; then
	cp "$program" "$base/bin/" || exit 1
	ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | while read -r lib; do
		case "$lib" in
			/lib/*|/lib64/*|/usr/*) ;;
			*) cp "$lib" "$base/bin/" ;;
		esac
	done
	# The option named exactly "suppressions", not "print_suppressions".
	for var in LSAN_OPTIONS TSAN_OPTIONS; do
		eval "options=\${$var:-}"
		supp=$(printf '%s' "$options" | tr ':' '\n' | sed -n 's/^suppressions=//p' | head -n 1)
		if [ -n "$supp" ] && [ -r "$supp" ]; then
			copy="$base/bin/$(basename "$supp")"
			cp "$supp" "$copy"
			options=$(printf '%s' "$options" | sed -E "s#(^|:)suppressions=[^:]*#\1suppressions=$copy#")
			eval "$var=\$options"
			export "$var"
		fi
	done
	chown -R $uid:$uid "$base/bin"
	export LD_LIBRARY_PATH="$base/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
	program="$base/bin/$(basename "$program")"
fi
if [ -n "${QSCRIVO_TEST_DIR:-}" ] && ! as_user test -r "$QSCRIVO_TEST_DIR/." -a -x "$QSCRIVO_TEST_DIR"; then
	cp -r "$QSCRIVO_TEST_DIR" "$base/testdir" && chown -R $uid:$uid "$base/testdir" || exit 1
	QSCRIVO_TEST_DIR="$base/testdir"
	export QSCRIVO_TEST_DIR
fi
# The thread sanitizer's reports go into a folder this user may write; they are copied back
# to the folder asked for when the program has ended.
tsan_log=$(printf '%s' "${TSAN_OPTIONS:-}" | tr ':' '\n' | sed -n 's/^log_path=//p' | tail -n 1)
if [ -n "$tsan_log" ]; then
	mkdir -m 0700 "$base/tsan" && chown $uid:$uid "$base/tsan" || exit 1
	export TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$base/tsan/report"
fi
HOME="$base/home" XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config" \
XDG_DATA_HOME="$base/data" XDG_CACHE_HOME="$base/cache" TMPDIR="$base/tmp" \
	as_user "$program" "$@"
rc=$?
if [ -n "$tsan_log" ]; then
	for report in "$base"/tsan/report.*; do
		[ -e "$report" ] && cp "$report" "$(dirname "$tsan_log")/"
	done
fi
rm -rf "$base"
exit $rc
