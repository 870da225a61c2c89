#!/bin/sh
# Runs a command as the unprivileged user nobody (65534) when started as root, with
# a private HOME, XDG folders and TMPDIR that this user owns; otherwise runs it as is.
set -u
if [ "$(id -u)" != 0 ]; then
	exec "$@"
fi
base=$(mktemp -d /tmp/qscrivo-unprivileged.XXXXXX) || exit 1
for d in home runtime config data cache tmp; do
	mkdir -m 0700 "$base/$d" || exit 1
done
chown -R 65534:65534 "$base" && chmod 0700 "$base" || exit 1
HOME="$base/home" XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config" \
XDG_DATA_HOME="$base/data" XDG_CACHE_HOME="$base/cache" TMPDIR="$base/tmp" \
	setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
rc=$?
rm -rf "$base"
exit $rc
