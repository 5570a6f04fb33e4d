#!/bin/bash
# Takes the wizard's Welcome page as a desktop user sees it under weston
# (headless, with XWayland; the installer relaunched as root through pkexec),
# with the frame that weston draws, into
# docs/screenshots/wizard_under_weston.png. For a dots-per-inch value other
# than 96, "Xft.dpi" of the display's resources is set to it first (what a
# desktop's 200 % scaling writes) and the picture goes to
# docs/screenshots/wizard_under_weston_<DPI>dpi.png.
#
# Usage (as root: the run is sandboxed, scripts/sandbox.sh):
#   scripts/wayland-screenshots.sh [DPI...]     (default: 96)
# Builds the installer and the service package in build/normal first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/normal
out=$root/docs/screenshots
[ $# -gt 0 ] || set -- 96

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target diroverizo-setup service_package >/dev/null

# Not in /tmp itself: the sandbox has its own (the build tree is kept).
shots=$(mktemp -d "$build/wayland-shots.XXXXXX")
trap 'rm -rf "$shots"' EXIT

status=0
for dpi in "$@"; do
  name=wizard_under_weston
  [ "$dpi" = 96 ] || name=${name}_${dpi}dpi
  rm -f "$shots"/*.png
  if ! DV_INSTALLER=$build/installer/diroverizo-setup \
       DV_SERVICE_PACKAGE=$build/tools/service/service-package.zip \
       DV_SOURCE_DIR=$root DV_E2E_SHOTS=$shots DV_WAYLAND_DPI=$dpi \
       "$root/scripts/sandbox.sh" --private-tmp --own-network --keep "$build" -- \
       python3 "$root/tests/e2e/test_wayland_e2e.py" weston WaylandDesktop.test_3_whole_road; then
    echo "wayland-screenshots: the run at $dpi dpi failed" >&2
    status=1
    continue
  fi
  cp "$shots/weston-test_3_whole_road-01-welcome.png" "$out/$name.png"
  echo "$out/$name.png"
done
exit $status
