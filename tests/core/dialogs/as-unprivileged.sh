#!/bin/sh
# Runs a test program as the unprivileged user nobody (65534) when started as root,
# with a private HOME, XDG folders and TMPDIR that this user owns; otherwise runs it
# as it is. When the build folder is out of that user's reach, the program, the
# project's own libraries and the leak suppressions are copied for it; so is the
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
	supp=$(printf '%s' "${LSAN_OPTIONS:-}" | tr ':' '\n' | sed -n 's/^suppressions=//p' | head -n 1)
	if [ -n "$supp" ] && [ -r "$supp" ]; then
		cp "$supp" "$base/bin/lsan.supp"
		LSAN_OPTIONS=$(printf '%s' "$LSAN_OPTIONS" | sed -E "s#(^|:)suppressions=[^:]*#\1suppressions=$base/bin/lsan.supp#")
		export LSAN_OPTIONS
	fi
	chown -R $uid:$uid "$base/bin"
	export LD_LIBRARY_PATH="$base/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
	program="$base/bin/$(basename "$program")"
fi
if [ -n "${QSCRIVO_TEST_DIR:-}" ] && ! as_user test -r "$QSCRIVO_TEST_DIR/." -a -x "$QSCRIVO_TEST_DIR"; then
	cp -r "$QSCRIVO_TEST_DIR" "$base/testdir" && chown -R $uid:$uid "$base/testdir" || exit 1
	QSCRIVO_TEST_DIR="$base/testdir"
	export QSCRIVO_TEST_DIR
fi
HOME="$base/home" XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config" \
XDG_DATA_HOME="$base/data" XDG_CACHE_HOME="$base/cache" TMPDIR="$base/tmp" \
	as_user "$program" "$@"
rc=$?
rm -rf "$base"
exit $rc
