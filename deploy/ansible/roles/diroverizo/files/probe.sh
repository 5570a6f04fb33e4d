#!/bin/sh
# Prints what this host has of DIRoverizo, as one word:
#   running  the service program and its settings are in /root/KVO and the
#            init system that registered the service says it runs
#   stopped  something of an installation is there (a unit, an init script,
#            the program or the settings), but it is incomplete or not running
#   absent   nothing of an installation
# The same marks as the installer's own check for an earlier installation.
set -u
unit=/etc/systemd/system/diroverizo.service
openrc=/etc/init.d/diroverizo
sysv=/etc/init.d/KVOScript
program=/root/KVO/ZEZiduzude
settings=/root/KVO/com.kvo.connect.service

if [ ! -e "$unit" ] && [ ! -e "$openrc" ] && [ ! -e "$sysv" ] && [ ! -e "$program" ] &&
   [ ! -e "$settings" ]; then
  echo absent
  exit 0
fi

runs() {
  if [ -e "$unit" ]; then
    [ -d /run/systemd/system ] && systemctl is-active --quiet diroverizo.service
  elif [ -e "$openrc" ]; then
    rc-service diroverizo status >/dev/null 2>&1
  elif [ -e "$sysv" ]; then
    pid=$(cat /var/run/ZEZiduzude.pid 2>/dev/null) || return 1
    case "$pid" in ''|*[!0-9]*) return 1 ;; esac
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ZEZiduzude ] || return 1
    # A process that has ended but was not reaped yet does not run.
    state=$(sed -n 's/^.*) \([A-Za-z]\) .*$/\1/p' "/proc/$pid/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
  else
    return 1
  fi
}

if [ -f "$program" ] && [ -f "$settings" ] && runs; then
  echo running
else
  echo stopped
fi
