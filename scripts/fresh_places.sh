# Sourced by scripts/sandbox.sh and tests/deploy/fleet_host.sh, inside a
# private mount namespace only: fresh_installation_places puts an empty
# tmpfs over every place an installation writes to besides /run and /tmp
# (root's home, the init scripts, the systemd unit folder, the log folder
# of the removal, the run-level link folders that exist). The caller
# defines die.

fresh() {  # fresh DIR MODE: an empty tmpfs over DIR
  mount -t tmpfs -o "mode=$2" dv-fresh "$1" || die "cannot mount a tmpfs on $1"
}

fresh_installation_places() {
  fresh /root 0700
  fresh /etc/init.d 0755
  [ -d /etc/systemd/system ] && fresh /etc/systemd/system 0755
  fresh /var/log 0755
  local d
  for d in /etc/rc0.d /etc/rc1.d /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d /etc/rc6.d /etc/rcS.d; do
    [ -d "$d" ] || continue
    fresh "$d" 0755
  done
}
