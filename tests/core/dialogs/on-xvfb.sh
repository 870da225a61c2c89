#!/bin/sh
# Runs a program on a private virtual X display.
# libxkbcommon-x11 hands strndup buffers that are not NUL-terminated; the sanitizer's
# strndup check reads past them inside that library, so it is switched off here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0"
exec xvfb-run -a -s "-screen 0 1280x900x24" "$@"
