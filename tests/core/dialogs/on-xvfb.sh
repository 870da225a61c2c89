#!/bin/sh
# Runs a program on a private virtual X display, large enough for a window filling a
# 1366 x 768 screen as well as for the larger test windows.
# libxkbcommon-x11 hands strndup buffers that are not NUL-terminated; the sanitizer's
# strndup check reads past them inside that library, so it is switched off here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0"
exec xvfb-run -a -s "-screen 0 1400x950x24" "$@"
