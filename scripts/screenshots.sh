#!/bin/bash
# Takes a PNG screenshot of every window that gui_screens knows (the alerts,
# the toolkit demo page and the wizard pages) under a private Xvfb server,
# into docs/screenshots/NAME.png.
#
# Usage: scripts/screenshots.sh [build dir] [name...]
#   build dir  where gui_screens is built (default build/screenshots)
#   names      only these windows (default: all, from gui_screens --list)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/screenshots}
shift || true
out=$root/docs/screenshots
mkdir -p "$out"

cmake -S "$root" -B "$build" -DDV_GUI=ON >/dev/null
cmake --build "$build" --target gui_screens -j2 >/dev/null
prog=$build/tests/gui/gui_screens

work=$(mktemp -d)
xvfb_pid=
screen_pid=
cleanup() {
  [ -n "$screen_pid" ] && kill "$screen_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to descriptor 5.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset \
  5>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=:$(head -n1 "$work/display")

if [ $# -gt 0 ]; then names=("$@"); else mapfile -t names < <("$prog" --list); fi

status=0
for name in "${names[@]}"; do
  "$prog" "$name" >"$work/$name.log" 2>&1 &
  screen_pid=$!
  # The installer's windows are titled "DIRoverizo Setup" or "DIRoverizo Alert".
  id=$(timeout 15 xdotool search --sync --onlyvisible --name '^DIRoverizo' | head -n1 || true)
  if [ -z "$id" ]; then
    echo "$name: no window appeared" >&2
    cat "$work/$name.log" >&2
    status=1
  else
    sleep 0.5   # let the window finish drawing
    import -window "$id" "$out/$name.png"
    echo "$out/$name.png $(identify -format '%wx%h' "$out/$name.png")"
  fi
  kill "$screen_pid" 2>/dev/null || true
  wait "$screen_pid" 2>/dev/null || true
  screen_pid=
done
exit $status
