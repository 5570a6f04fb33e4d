#!/bin/bash
# sandbox.sh [--no-debian] [--private-tmp] [--own-network] [--keep DIR]... [--] COMMAND [ARG...]
#
# Runs COMMAND as root in a sandbox where the installer can do everything it
# does on a real machine without touching this machine's system folders:
#   - a private mount namespace in which /root, /etc/init.d, every /etc/rc?.d,
#     /etc/systemd/system (where it exists), /var/log and /run (and /var/run
#     when it is not a link to /run) are fresh, empty tmpfs mounts;
#   - a private PID namespace with its own /proc: killall sees only the
#     sandbox's processes, and when COMMAND ends every process it left
#     behind (the service, an X server it started) is killed with it;
#   - HOME=/root, as the root tools set it.
# unshare ignores SIGTERM and SIGINT; killing it with SIGKILL kills the whole
# sandbox (--kill-child).
# Unless told otherwise, the network is the machine's own (loopback servers
# outside are reachable), and so are /tmp and every other folder.
#
# --no-debian: /etc is replaced by a copy without /etc/debian_version, so the
#              installer takes the non-Debian road (chkconfig).
# --private-tmp: /tmp is a fresh tmpfs too (mode 1777), so that X servers
#              started inside (a Wayland compositor's XWayland) pick their
#              display numbers, lock files and sockets apart from the
#              machine's.
# --own-network: a network namespace of its own with only the loopback
#              interface (brought up): servers started inside are reached on
#              127.0.0.1 from inside alone, and X servers' abstract sockets
#              are private too.
#
# --keep DIR: DIR stays reachable at its path even where it lies below a
#              place made fresh (a build tree under /tmp, /home or /root).
#              The checkout this script belongs to and the current folder
#              are always kept so; the kept folders reach COMMAND in
#              DV_KEEP_VISIBLE, for mounts of its own
#              (scripts/keep_visible.sh).
#
# As root the namespaces are made directly; a normal user gets them through a
# user namespace (unshare --user --map-root-user), where they are root.
# The exit status is COMMAND's (127 when it cannot be run, 125 when no
# sandbox can be made).
set -u

inside_var=DV_SANDBOX_PARENT_MNT_NS

die() {
  echo "sandbox.sh: $*" >&2
  exit 125
}

no_debian=0
private_tmp=0
own_network=0
keep=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-debian) no_debian=1; shift ;;
    --private-tmp) private_tmp=1; shift ;;
    --own-network) own_network=1; shift ;;
    --keep) [ $# -ge 2 ] || die "--keep needs a folder"; keep+=("$2"); shift 2 ;;
    --) shift; break ;;
    -*) die "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || die "usage: sandbox.sh [--no-debian] [--private-tmp] [--own-network] [--keep DIR]... [--] COMMAND [ARG...]"

mount_ns() { readlink /proc/self/ns/mnt; }

if [ -z "${!inside_var:-}" ]; then
  # Outside: start this script again inside fresh namespaces.
  command -v unshare >/dev/null || die "unshare (util-linux) is needed"
  self=$(readlink -f "$0")
  opts=()
  [ "$no_debian" = 1 ] && opts+=(--no-debian)
  [ "$private_tmp" = 1 ] && opts+=(--private-tmp)
  [ "$own_network" = 1 ] && opts+=(--own-network)
  ns_opts=(--mount --propagation private --pid --fork --kill-child --mount-proc)
  [ "$own_network" = 1 ] && ns_opts+=(--net)
  if [ "$(id -u)" != 0 ]; then
    ns_opts=(--user --map-root-user "${ns_opts[@]}")
  fi
  export "$inside_var=$(mount_ns)"
  # What must stay reachable inside, named while it still is (the inside
  # holds it open before it mounts anything).
  DV_KEEP_VISIBLE=$(for dir in "$(dirname "$(dirname "$self")")" "$PWD" "${keep[@]}"; do
                      [ -d "$dir" ] && readlink -f -- "$dir"
                    done; printf '%s\n' "${DV_KEEP_VISIBLE:-}")
  export DV_KEEP_VISIBLE
  exec unshare "${ns_opts[@]}" /bin/bash "$self" "${opts[@]}" -- "$@"
fi

# Inside. Refuse to mount anything unless this really is another mount
# namespace than the one the script was started from.
parent_ns=${!inside_var}
unset "$inside_var"
[ "$(mount_ns)" != "$parent_ns" ] || die "not in a private mount namespace; nothing mounted"

. "$(dirname "$0")/fresh_places.sh"
. "$(dirname "$0")/keep_visible.sh"
while IFS= read -r line; do
  [ -n "$line" ] && keep_open "$line"
done <<<"${DV_KEEP_VISIBLE:-}"

fresh /run 0755
if [ "$private_tmp" = 1 ]; then
  fresh /tmp 1777
  # Where X servers put their sockets; not every one makes the folder.
  mkdir -m 1777 /tmp/.X11-unix /tmp/.ICE-unix
fi
if [ "$own_network" = 1 ]; then
  ip link set lo up || die "cannot bring up the loopback interface"
fi
if [ -d /var/run ] && [ ! -L /var/run ]; then
  fresh /var/run 0755
fi

if [ "$no_debian" = 1 ]; then
  etc=/run/dv-sandbox-etc
  mkdir -p "$etc"
  cp -a /etc/. "$etc/" 2>/dev/null
  rm -f "$etc/debian_version"
  mount --bind "$etc" /etc || die "cannot replace /etc"
fi

fresh_installation_places
rebind_kept
cd "$PWD" 2>/dev/null

export HOME=/root
export DV_SANDBOX=1
"$@"
exit $?
