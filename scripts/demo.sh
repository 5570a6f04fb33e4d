#!/bin/bash
# demo.sh: the installer's whole job, shown on this machine without touching
# its system folders (run by `make demo` after the build).
#
#  1. starts the reference central server (server/dvserver.py) on a loopback
#     port with a fresh database, a demo owner and a demo user; over HTTPS,
#     with a demo CA and a certificate for "localhost" made for this run in
#     build/demo/ca (tests/e2e/certificates.py);
#  2. downloads an installer copy from it, stamped with its address
#     (https://localhost:<port>/) and the demo owner, as a customer would;
#  3. runs that installer as root inside the sandbox of scripts/sandbox.sh
#     (private /root, /etc/init.d, /etc/rc?.d and /run; through a user
#     namespace for a normal user), where the CA store that the installer
#     reads (/etc/ssl/certs/ca-certificates.crt, bind-mounted in the
#     sandbox only) holds the demo CA:
#       - on your display when DISPLAY is set and usable: you go through the
#         wizard yourself (log in as demo / demo1234);
#       - otherwise under Xvfb with the openbox window manager, driven from
#         the keyboard with xdotool through the focus openbox gives the
#         wizard (checked on every page), with a screenshot of each page in
#         build/demo/screenshots/;
#  4. prints what was installed (folder, init script, run-level links,
#     settings file, the running service, the install log) and the server's
#     records of the account and the computer;
#  5. stops everything it started (service, server, window manager, Xvfb).
#
# Environment: DV_BUILD (build tree, default build/normal), DV_DEMO_ROAD
# ("existing", default, or "new": a new account is created in the wizard),
# DV_DEMO_HEADLESS=1 (use Xvfb even when a display is available),
# DV_DEMO_HTTP=1 (plain HTTP instead of HTTPS).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

section() { printf '\n===== %s =====\n' "$*"; }

# --- inside the sandbox -------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
  work=$2 road=$3 display=$4 wm=${5:-}
  cd "$work/run"
  if [ -f "$work/ca/ca.pem" ]; then
    # The installer's CA store holds the demo CA alone, in this sandbox only.
    [ "${DV_SANDBOX:-}" = 1 ] || { echo "demo.sh: not in the sandbox" >&2; exit 1; }
    cp "$work/ca/ca.pem" "$work/ca-bundle.crt"
    mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt || exit 1
    echo "CA store /etc/ssl/certs/ca-certificates.crt: the demo CA (in the sandbox only)"
  fi
  status=0
  python3 "$root/tests/e2e/run_installer.py" --installer "$work/diroverizo-setup" \
    --display "$display" --road "$road" --shots "$work/screenshots" --prefix demo \
    --output "$work/installer-output.txt" --timeout 900 \
    ${wm:+--window-manager "$wm"} || status=$?
  section "Installer finished (exit status $status); its output"
  cat "$work/installer-output.txt" || true
  section "Installation folder /root/KVO"
  ls -la /root/KVO /root/KVO/KVO 2>&1 || true
  section "Init script /etc/init.d/KVOScript"
  cat /etc/init.d/KVOScript 2>&1 || true
  section "Run-level links"
  ls -l /etc/rc?.d 2>&1 | grep -E 'KVOScript|^/etc' || true
  section "Settings file /root/KVO/com.kvo.connect.service"
  ls -l /root/KVO/com.kvo.connect.service 2>&1 || true
  cat /root/KVO/com.kvo.connect.service 2>&1 || true
  section "Service process (/var/run/ZEZiduzude.pid)"
  if [ -r /var/run/ZEZiduzude.pid ]; then
    pid=$(cat /var/run/ZEZiduzude.pid)
    echo "pid file: $pid"
    ps -o pid,stat,etime,args -p "$pid" || echo "process $pid is not running"
  else
    echo "no pid file"
  fi
  section "Install log /root/KVO/KVO/diroverizo_installer.log"
  cat /root/KVO/KVO/diroverizo_installer.log 2>&1 || true
  section "Service log /root/KVO/KVO/ZEZiduzude.log"
  cat /root/KVO/KVO/ZEZiduzude.log 2>&1 || true
  section "Stopping the service"
  [ -x /etc/init.d/KVOScript ] && /etc/init.d/KVOScript stop || true
  exit "$status"
fi

# --- outside ------------------------------------------------------------------
build=${DV_BUILD:-$root/build/normal}
installer=$build/installer/diroverizo-setup
package=$build/tools/service/service-package.zip
for f in "$installer" "$package"; do
  [ -e "$f" ] || { echo "demo.sh: $f is missing; run 'make build' first" >&2; exit 1; }
done
for tool in python3 unshare xdotool Xvfb import curl openbox xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "demo.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$root/build/demo
rm -rf "$work"
mkdir -p "$work/run" "$work/screenshots"
server_pid= xvfb_pid=

cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT

server() { python3 "$root/server/dvserver.py" --db "$work/central.db" "$@"; }

section "Reference central server"
tls=() scheme=http name=127.0.0.1 port=0 curl_ca=()
if [ "${DV_DEMO_HTTP:-0}" != 1 ]; then
  python3 "$root/tests/e2e/certificates.py" "$work/ca" || exit 1
  # The stamped URL names the host the certificate names, with the port
  # picked here.
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  scheme=https name=localhost
  tls=(--tls-cert "$work/ca/server.pem" --tls-key "$work/ca/server.key"
       --public-url "https://localhost:$port/")
  curl_ca=(--cacert "$work/ca/ca.pem")
fi
# Started directly (not through the function) so that $! is the server itself.
python3 "$root/server/dvserver.py" --db "$work/central.db" --address 127.0.0.1 --port "$port" \
  --package "$package" --installer "$installer" --log "$work/server.log" "${tls[@]}" \
  >"$work/server.out" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on' "$work/server.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
[ -n "$port" ] || { echo "demo.sh: the server did not start" >&2; exit 1; }
host=$name:$port
echo "listening on $scheme://$host/ (request log: build/demo/server.log)"

ids=$(echo demo1234 | server add-user --login demo --owner-name "Demo Owner" \
  --mail demo@example.com --name Demo --surname User)
owner=$(echo "$ids" | sed -n 's/^owner_id=//p')
echo "demo owner $owner, demo user: login demo, password demo1234"

section "Installer stamped by the server"
curl -fsS "${curl_ca[@]}" -o "$work/diroverizo-setup" "$scheme://$host/download/setup?own=$owner"
chmod 755 "$work/diroverizo-setup"
echo "build/demo/diroverizo-setup: $(python3 "$root/server/stamp.py" "$work/diroverizo-setup" --show)"

case "${DV_DEMO_ROAD:-existing}" in
  new) road="new:demonew:demo1234:demo.new@example.com"; login=demonew ;;
  *) road="existing:demo:demo1234"; login=demo ;;
esac

if [ -n "${DISPLAY:-}" ] && [ "${DV_DEMO_HEADLESS:-0}" != 1 ] && xdpyinfo >/dev/null 2>&1; then
  display=$DISPLAY
  road=manual
  # The sandbox mounts over /run, where the display's cookie may live.
  if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then
    cp "$XAUTHORITY" "$work/xauthority"
    export XAUTHORITY=$work/xauthority
  fi
  wm=  # the desktop's own window manager
  section "Installer on your display $display"
  echo "Go through the wizard: Register with login 'demo' and password 'demo1234'."
else
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  display=:$(tr -d '\n' <"$work/display")
  [ "$display" != ":" ] || { echo "demo.sh: Xvfb did not start" >&2; exit 1; }
  # A real window manager on the Xvfb (started and stopped by
  # run_installer.py): the wizard must be shown and focused by it.
  wm=openbox
  section "Installer under Xvfb $display with $wm, driven from the keyboard"
fi

status=0
"$root/scripts/sandbox.sh" -- /bin/bash "$root/scripts/demo.sh" --inside "$work" "$road" "$display" \
  "$wm" || status=$?

section "Server records of the account and the computer"
server show --login "$login" || true
ls "$work"/screenshots/*.png >/dev/null 2>&1 && {
  section "Screenshots"
  ls "$work"/screenshots/*.png
}
section "Done"
echo "Everything the demo started has been stopped; the sandbox is gone with it."
exit "$status"
