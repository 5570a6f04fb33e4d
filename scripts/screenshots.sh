#!/bin/bash
# Takes a PNG screenshot of every window that gui_screens knows (the alerts,
# the toolkit demo page and the wizard pages) under a private Xvfb server,
# into docs/screenshots/NAME.png; then one of the Welcome page under the
# openbox window manager, with its frame and title bar, into
# docs/screenshots/wizard_under_openbox.png.
#
# Usage: [DV_SCREEN_DPI=N] scripts/screenshots.sh [build dir] [name...]
#   build dir  where gui_screens is built (default build/screenshots)
#   names      only these windows (default: all, from gui_screens --list,
#              and wizard_under_openbox)
#   DV_SCREEN_DPI  the display's resolution, set as a desktop sets it
#              ("Xft.dpi: N" in its X resources, with xrdb); the pictures
#              are then NAME_Ndpi.png. Without it the display has no
#              Xft.dpi (the windows' 96 dpi layout).
#   DV_SCREEN_LANGUAGE  a language code of po/ ("de", "ru", "ja"): the
#              windows in that language (gui_screens --language), the
#              pictures NAME_CODE.png.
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
wm_pid=
cleanup() {
  [ -n "$screen_pid" ] && kill "$screen_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

dpi=${DV_SCREEN_DPI:-}
language=${DV_SCREEN_LANGUAGE:-}
suffix=
language_args=()
if [ -n "$language" ]; then
  suffix=_$language
  language_args=(--language "$language")
fi
screen=1024x768x24
if [ -n "$dpi" ]; then
  suffix=${suffix}_${dpi}dpi
  screen=2560x2048x24   # room for the window at high resolutions
fi

# Xvfb picks a free display and writes its number to descriptor 5.
Xvfb -displayfd 5 -screen 0 $screen -nolisten tcp -noreset \
  5>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=:$(head -n1 "$work/display")
[ -n "$dpi" ] && echo "Xft.dpi: $dpi" | xrdb -override

if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <("$prog" --list)
  names+=(wizard_under_openbox)
fi

status=0
for name in "${names[@]}"; do
  [ "$name" = wizard_under_openbox ] && continue
  "$prog" "$name" "${language_args[@]}" >"$work/$name.log" 2>&1 &
  screen_pid=$!
  # The installer's windows are titled "DIRoverizo Setup" or "DIRoverizo Alert".
  id=$(timeout 15 xdotool search --sync --onlyvisible --name '^DIRoverizo' | head -n1 || true)
  if [ -z "$id" ]; then
    echo "$name: no window appeared" >&2
    cat "$work/$name.log" >&2
    status=1
  else
    sleep 0.5   # let the window finish drawing
    # The download on its way shows its time left after its first second.
    [ "$name" = outcome_downloading ] && sleep 1.5
    import -window "$id" "$out/$name$suffix.png"
    echo "$out/$name$suffix.png $(identify -format '%wx%h' "$out/$name$suffix.png")"
  fi
  kill "$screen_pid" 2>/dev/null || true
  wait "$screen_pid" 2>/dev/null || true
  screen_pid=
done

# The wizard as a desktop shows it: openbox frames the window (title bar,
# buttons); the picture is the frame, in 64 colours to stay small.
if printf '%s\n' "${names[@]}" | grep -qx wizard_under_openbox; then
  HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' && break
    sleep 0.1
  done
  "$prog" page_01_welcome >"$work/wm.log" 2>&1 &
  screen_pid=$!
  id=$(timeout 15 xdotool search --sync --onlyvisible --name '^DIRoverizo Setup$' | head -n1 || true)
  frame=
  [ -n "$id" ] && frame=$(xwininfo -tree -id "$id" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  if [ -z "$frame" ]; then
    echo "wizard_under_openbox: no framed window appeared" >&2
    status=1
  else
    sleep 0.5   # let the window and its frame finish drawing
    import -window "$frame" -colors 64 "PNG8:$out/wizard_under_openbox$suffix.png"
    echo "$out/wizard_under_openbox$suffix.png $(identify -format '%wx%h' "$out/wizard_under_openbox$suffix.png")"
  fi
  kill "$screen_pid" 2>/dev/null || true
  wait "$screen_pid" 2>/dev/null || true
  screen_pid=
fi
exit $status
