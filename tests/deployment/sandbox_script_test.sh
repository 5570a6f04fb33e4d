#!/bin/bash
# Checks of scripts/sandbox.sh, the sandbox of the deployment tests, the
# end-to-end tests and the demo:
#  - the system folders inside (with /etc/systemd/system and /var/log) are
#    fresh, empty tmpfs mounts and HOME is /root;
#  - --no-debian hides /etc/debian_version and keeps the rest of /etc;
#  - processes left running inside end with the sandbox;
#  - the exit status is the command's;
#  - it refuses to mount anything when it is not in a mount namespace of its
#    own (checked inside an extra private namespace, so that a broken check
#    could not reach this machine's folders either).
# Prints "N passed, N failed"; exit status 1 when a check failed.
set -u
sandbox=$(cd "$(dirname "$0")/../.." && pwd)/scripts/sandbox.sh
passed=0 failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
  fi
}

inside_fresh() {
  "$sandbox" -- /bin/bash -c '
    dirs="/root /etc/init.d /run /etc/rc2.d /var/log"
    [ -d /etc/systemd/system ] && dirs="$dirs /etc/systemd/system"
    for d in $dirs; do
      [ "$(stat -f -c %T "$d")" = tmpfs ] || { echo "$d is not a tmpfs" >&2; exit 1; }
    done
    [ -z "$(find /root /etc/init.d /etc/rc2.d /var/log -mindepth 1)" ] || exit 1
    [ ! -d /etc/systemd/system ] || [ -z "$(find /etc/systemd/system -mindepth 1)" ] || exit 1
    [ "$HOME" = /root ] && [ -e /etc/debian_version ] && [ "$DV_SANDBOX" = 1 ]'
}

no_debian() {
  "$sandbox" --no-debian -- /bin/bash -c \
    '[ ! -e /etc/debian_version ] && [ -e /etc/passwd ] && [ -z "$(find /etc/init.d -mindepth 1)" ]'
}

leftovers_end() {
  local marker="299.$$"
  "$sandbox" -- /bin/bash -c "sleep $marker >/dev/null 2>&1 & exit 0"
  sleep 0.2
  ! pgrep -f "sleep $marker" >/dev/null
}

exit_status() {
  "$sandbox" -- /bin/sh -c 'exit 7'
  [ $? -eq 7 ]
}

refuses_without_namespace() {
  unshare --mount --propagation private /bin/bash -c '
    export DV_SANDBOX_PARENT_MNT_NS=$(readlink /proc/self/ns/mnt)
    "$0" -- /bin/true 2>/dev/null
    status=$?
    [ $status -eq 125 ] && [ "$(stat -f -c %T /root)" != tmpfs ] &&
      [ "$(stat -f -c %T /etc/init.d)" != tmpfs ]' "$sandbox"
}

# A build tree (--keep) and the current folder below /tmp, in a path with a
# space, stay reachable inside a sandbox with its own /tmp, and again after a
# fresh tmpfs of the command's own (scripts/keep_visible.sh); what was not
# kept stays hidden.
kept_folders_visible() {
  local work status
  work=$(mktemp -d "/tmp/dv sandbox.XXXXXX") || return 1
  mkdir "$work/build" "$work/here" && touch "$work/build/f" "$work/here/g" "$work/other"
  (cd "$work/here" && "$sandbox" --private-tmp --keep "$work/build" -- /bin/bash -c '
    check() { [ -f "$1/build/f" ] && [ -f g ] && [ -f "$1/here/g" ] && [ ! -e "$1/other" ]; }
    check "$1" || exit 1
    "$2" -- mount -t tmpfs dv-again /tmp && check "$1"' _ "$work" \
    "$(dirname "$sandbox")/keep_visible.sh")
  status=$?
  rm -rf "$work"
  [ $status -eq 0 ]
}

if ! "$sandbox" -- /bin/true 2>/dev/null; then
  echo "no sandbox can be made here; skipped"
  exit 0
fi
check "system folders are fresh tmpfs mounts" inside_fresh
check "--no-debian hides /etc/debian_version" no_debian
check "processes end with the sandbox" leftovers_end
check "exit status is the command's" exit_status
check "kept folders stay reachable" kept_folders_visible
if [ "$(id -u)" = 0 ]; then
  check "refuses to mount outside a private namespace" refuses_without_namespace
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
