#!/bin/bash
# fleet_host.sh ADDRESS KEYS
#
# One test host of fleet.py, started by it inside the host's own network
# namespace through "unshare --mount --pid --fork --mount-proc": makes the
# host's own /run, /root, /tmp, /var/log, /etc/init.d, /etc/rc?.d and
# /etc/systemd/system (fresh tmpfs mounts, as scripts/sandbox.sh does), lets
# the key KEYS/client.pub log in as root, and runs sshd on ADDRESS port 22
# with the host key KEYS/host_key until it is killed. Refuses to mount
# anything unless this is another mount namespace than its parent's
# (DV_FLEET_PARENT_MNT_NS).
set -u
address=$1 keys=$2

die() {
  echo "fleet_host.sh: $*" >&2
  exit 125
}

[ -n "${DV_FLEET_PARENT_MNT_NS:-}" ] || die "DV_FLEET_PARENT_MNT_NS is not set"
[ "$(readlink /proc/self/ns/mnt)" != "$DV_FLEET_PARENT_MNT_NS" ] ||
  die "not in a private mount namespace; nothing mounted"
unset DV_FLEET_PARENT_MNT_NS

. "$(dirname "$0")/../../scripts/fresh_places.sh"
. "$(dirname "$0")/../../scripts/keep_visible.sh"
# The checkout stays reachable when it lies below a place made fresh.
keep_open "$(cd "$(dirname "$0")/../.." && pwd)"

fresh /run 0755
if [ -d /var/run ] && [ ! -L /var/run ]; then
  fresh /var/run 0755
fi
# The keys may live below /tmp, which is replaced next.
mkdir -p /run/dv-host /run/sshd
install -m 0600 "$keys/host_key" /run/dv-host/host_key || die "no host key"
install -m 0600 "$keys/client.pub" /run/dv-host/authorized_keys || die "no client key"

fresh /tmp 1777
fresh_installation_places
rebind_kept

cat >/run/dv-host/sshd_config <<CONFIG
ListenAddress $address
Port 22
HostKey /run/dv-host/host_key
AuthorizedKeysFile /run/dv-host/authorized_keys
PidFile /run/dv-host/sshd.pid
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
MaxStartups 100
MaxSessions 100
Subsystem sftp /usr/lib/openssh/sftp-server
LogLevel ERROR
CONFIG
# A sanitizer build's settings reach the installer that the sessions run
# (one SetEnv line: sshd takes the first line of a keyword only).
setenv=""
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!name:-}" ] && setenv="$setenv \"$name=${!name}\""
done
[ -n "$setenv" ] && echo "SetEnv$setenv" >>/run/dv-host/sshd_config
export HOME=/root
exec /usr/sbin/sshd -D -e -f /run/dv-host/sshd_config
