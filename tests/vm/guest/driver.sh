#!/bin/sh
# The guest's side of the boot matrix (tests/vm/boot_matrix.py): started once
# at every boot by a hook that the harness writes into the image for the
# image's init system. It goes through three boots of one disk:
#
#   install    start the reference server on loopback, install unattended
#              with the release file, check that the service runs; reboot
#   installed  check that the service came back with the boot and that its
#              process-id file names it; remove it with --unattended
#              --uninstall, check that the server recorded the removal
#              notice, that the service stopped and its process-id file
#              went; reboot
#   removed    check that nothing runs and nothing of the installation is
#              left; power off
#
# Each check is reported on the second serial port (/dev/ttyS1) as one line
#   VMRESULT step=<name> ok|fail <detail>
# and notes that help reading a failure as "VMNOTE <text>". The phase lives
# in /var/lib/vmcheck/phase, on the guest's own disk.
#
# A machine's traits (tests/vm/machines.py) add checks:
#   selinux    every boot runs enforcing; the installed program carries an
#              executable type, also after a full relabel (restorecon -RF /)
#              and the reboot; after the removal the policy keeps no file
#              context rule of the installation (semanage fcontext -l -C)
#   roothome   /root is a link to var/roothome: after the installation and
#              at the end the link is still there, and the one installation
#              folder is in /var/roothome
#
# Files placed by the harness in /opt/vmcheck: this script, server/ (the
# reference server), setup (the release file), package.zip (the service
# package), machine (the machine's name), traits (its traits, one a line).

D=/opt/vmcheck
S=/var/lib/vmcheck
OUT=/dev/ttyS1
PORT=8080
LOGIN=demo
PASSWORD=demo1234
MACHINE=$(cat "$D/machine" 2>/dev/null || echo unknown)
PROGRAM=/root/KVO/ZEZiduzude

report() {  # report STEP ok|fail DETAIL...
  step=$1
  verdict=$2
  shift 2
  echo "VMRESULT step=$step $verdict $* [up $(uptime_s) s]" >"$OUT"
}

note() {
  echo "VMNOTE $*" >"$OUT"
}

uptime_s() {
  cut -d' ' -f1 /proc/uptime
}

# The last lines of a file as notes (the installer's output, its log).
note_file() {  # note_file LABEL FILE
  [ -f "$2" ] || { note "$1: no file $2"; return; }
  tail -n 25 "$2" | while IFS= read -r line; do note "$1: $line"; done
}

check() {  # check STEP DETAIL COMMAND...: reports ok when the command succeeds
  step=$1
  detail=$2
  shift 2
  if "$@"; then report "$step" ok "$detail"; else report "$step" fail "$detail"; fi
}

init_system() {
  if [ -d /run/systemd/system ]; then echo systemd
  elif [ -d /run/openrc ]; then echo openrc
  else echo sysvinit
  fi
}

# Waits until the init system has finished starting the boot's services.
boot_settled() {
  if [ "$(init_system)" = systemd ]; then
    timeout 300 systemctl is-system-running --wait >/dev/null 2>&1
  fi
  sleep 5
}

service_pids() {
  pgrep -x ZEZiduzude | tr '\n' ' '
}

# Waits up to $1 seconds for the service's process.
await_service() {
  n=0
  while [ "$n" -lt "$1" ]; do
    [ -n "$(service_pids)" ] && return 0
    sleep 1
    n=$((n + 1))
  done
  return 1
}

# True when the process-id file names a running process of the installed
# program, as each init system's registration keeps it.
pid_file_names_service() {
  pid=$(cat /var/run/ZEZiduzude.pid 2>/dev/null) || return 1
  case "$pid" in ''|*[!0-9]*) return 1 ;; esac
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f /root/KVO/ZEZiduzude)" ]
}

pid_file_text() {
  cat /var/run/ZEZiduzude.pid 2>/dev/null | head -c 40 | tr '\n' ' '
}

has_trait() {
  grep -qx "$1" "$D/traits" 2>/dev/null
}

# SELinux: the type of a file's label (user:role:type:level).
label_type() {
  ls -Zd "$1" 2>/dev/null | cut -d' ' -f1 | cut -d: -f3
}

# True when the program's type is one that the policy lets services run:
# bin_t or an *_exec_t type (not admin_home_t or user_home_t of /root).
executable_label() {
  case "$(label_type "$PROGRAM")" in
    bin_t | *_exec_t) return 0 ;;
    *) return 1 ;;
  esac
}

check_enforcing() {
  check enforcing "getenforce: $(getenforce 2>&1)" test "$(getenforce 2>&1)" = Enforcing
}

# The local file context rules that name the installation, one a line.
kvo_label_rules() {
  semanage fcontext -l -C >"$S/fcontext.out" 2>&1 || { echo "semanage failed"; return; }
  grep -i -e KVO -e ZEZiduzude "$S/fcontext.out"
}

# roothome: /root still the link to var/roothome, and the installation
# folder ($1 "present" or "absent") there.
root_link_kept() {
  [ -L /root ] && [ "$(readlink /root)" = var/roothome ] || return 1
  if [ "$1" = present ]; then
    [ -d /var/roothome/KVO ] && [ -x /var/roothome/KVO/ZEZiduzude ]
  else
    [ ! -e /var/roothome/KVO ]
  fi
}

start_server() {
  ip link set lo up 2>/dev/null
  rm -f "$S/server.out"
  (cd "$D/server" && exec python3 dvserver.py --db "$S/central.db" --log "$S/server.log" \
      --installer "$D/setup" --package "$D/package.zip" --address 127.0.0.1 --port "$PORT" \
      >"$S/server.out" 2>&1 </dev/null) &
  SERVER_PID=$!
  n=0
  while [ "$n" -lt 120 ]; do
    grep -q '^listening on ' "$S/server.out" 2>/dev/null && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.5
    n=$((n + 1))
  done
  note_file server "$S/server.out"
  return 1
}

stop_server() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  SERVER_PID=
}

server() {
  python3 "$D/server/dvserver.py" --db "$S/central.db" "$@"
}

# The computer's identifier from the settings file (the "Key" entry).
computer_key() {
  python3 - <<'PY' 2>/dev/null
import xml.etree.ElementTree as ET
d = list(ET.parse("/root/KVO/com.kvo.connect.service").getroot().find("dict"))
for k, v in zip(d[0::2], d[1::2]):
    if k.text == "Key":
        print(v.text or "")
PY
}

# True when the server's record of computer $1 is marked removed.
removal_recorded() {
  [ -n "$1" ] || return 1
  server show --computer "$1" --json | python3 -c '
import json, sys
records = json.load(sys.stdin)
sys.exit(0 if records and all(r.get("removed") for r in records) else 1)'
}

# Everything of the installation still on the disk, one path a line: the
# folder, the init script and its links, a unit or service script of any init
# system (by name, or by naming the program or the script), the pid file.
leftovers() {
  for p in /root/KVO /var/roothome/KVO /etc/init.d/KVOScript /var/run/ZEZiduzude.pid /run/ZEZiduzude.pid; do
    [ -e "$p" ] || [ -L "$p" ] && echo "$p"
  done
  find /etc /lib/systemd /usr/lib/systemd /run/systemd -xdev \
      \( -iname '*kvo*' -o -iname '*zeziduzude*' -o -iname '*diroverizo*' \) 2>/dev/null
  grep -rlsI -e ZEZiduzude -e KVOScript /etc /lib/systemd/system /usr/lib/systemd/system \
      2>/dev/null
}

reboot_into() {  # reboot_into PHASE
  echo "$1" >"$S/phase"
  sync
  note "rebooting into phase $1"
  reboot
  sleep 600
}

phase_install() {
  mkdir -p "$S/start"
  has_trait selinux && check_enforcing
  if ! start_server; then
    report server-started fail "the reference server did not start"
  else
    report server-started ok "port $PORT"
  fi
  ids=$(printf '%s\n' "$PASSWORD" | server add-user --login "$LOGIN" --mail demo@example.com \
        --owner-name "demo owner" 2>&1)
  owner=$(echo "$ids" | sed -n 's/^owner_id=//p')
  [ -n "$owner" ] || note "add-user: $ids"
  python3 -c 'import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=60) as a, open(sys.argv[2], "wb") as f:
    f.write(a.read())' "http://127.0.0.1:$PORT/download/setup?own=$owner" "$S/setup" \
    && chmod 755 "$S/setup"
  check stamped-copy "downloaded from the server" test -x "$S/setup"
  printf '%s\n' "$PASSWORD" >"$S/password"
  chmod 600 "$S/password"
  (cd "$S/start" && "$S/setup" --unattended --accept-license --user "$LOGIN" \
      --password-file "$S/password" --computer "vm-$MACHINE" </dev/null >"$S/install.out" 2>&1)
  status=$?
  if [ "$status" -eq 0 ]; then
    report install ok "status=0"
  else
    report install fail "status=$status"
    note_file "install output" "$S/install.out"
    note_file "install log" "$(ls /root/KVO/KVO/*.log 2>/dev/null | head -n 1)"
  fi
  await_service 30
  check running-after-install "pids: $(service_pids)" test -n "$(service_pids)"
  if has_trait selinux; then
    check program-label "$(ls -Z "$PROGRAM" 2>&1)" executable_label
    restorecon -RF -e /proc -e /sys / >"$S/relabel.out" 2>&1 || note_file restorecon "$S/relabel.out"
    check label-after-relabel "$(ls -Z "$PROGRAM" 2>&1)" executable_label
  fi
  if has_trait roothome; then
    check root-link-kept "/root -> $(readlink /root), $(ls -d /var/roothome/KVO 2>&1)" \
      root_link_kept present
  fi
  stop_server
  reboot_into installed
}

phase_installed() {
  has_trait selinux && check_enforcing
  await_service 60
  check running-after-reboot "pids: $(service_pids)" test -n "$(service_pids)"
  check pid-file-after-reboot "$(init_system): /var/run/ZEZiduzude.pid holds $(pid_file_text)" \
      pid_file_names_service
  if has_trait selinux; then
    check label-after-reboot "$(ls -Z "$PROGRAM" 2>&1)" executable_label
    note "service process: $(ps -eo label,comm 2>/dev/null | grep ZEZiduzude | head -n 1)"
  fi
  key=$(computer_key)
  note "computer key: ${key:-none}"
  start_server || note "the reference server did not start"
  (cd "$S/start" && "$S/setup" --unattended --uninstall </dev/null >"$S/uninstall.out" 2>&1)
  status=$?
  if [ "$status" -eq 0 ]; then
    report uninstall ok "status=0"
  else
    report uninstall fail "status=$status"
    note_file "uninstall output" "$S/uninstall.out"
  fi
  if has_trait selinux; then
    rules=$(kvo_label_rules | tr '\n' ' ')
    check label-rule-removed "rules: ${rules:-none}" test -z "$rules"
  fi
  check removal-notice "computer ${key:-none} marked removed" removal_recorded "$key"
  stop_server
  sleep 2
  check stopped-after-uninstall "pids: $(service_pids)" test -z "$(service_pids)"
  check pid-file-removed "/var/run/ZEZiduzude.pid holds $(pid_file_text)" \
      test ! -e /var/run/ZEZiduzude.pid
  reboot_into removed
}

phase_removed() {
  has_trait selinux && check_enforcing
  sleep 10
  check not-running-after-reboot "pids: $(service_pids)" test -z "$(service_pids)"
  left=$(leftovers | sort -u | tr '\n' ' ')
  check nothing-left "left: ${left:-nothing}" test -z "$left"
  if has_trait roothome; then
    check root-link-kept "/root -> $(readlink /root)" root_link_kept absent
  fi
  report done ok "all phases ran"
  echo finished >"$S/phase"
  sync
  poweroff
  sleep 600
}

mkdir -p "$S"
phase=$(cat "$S/phase" 2>/dev/null || echo install)
note "boot machine=$MACHINE phase=$phase init=$(init_system) kernel=$(uname -r) arch=$(uname -m) [up $(uptime_s) s]"
boot_settled
note "boot settled [up $(uptime_s) s]"
case "$phase" in
  install) phase_install ;;
  installed) phase_installed ;;
  removed) phase_removed ;;
  *) note "nothing to do in phase $phase"; poweroff ;;
esac
