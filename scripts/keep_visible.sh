#!/bin/bash
# keep_visible.sh [--keep DIR]... -- COMMAND [ARG...]
#
# Runs COMMAND (mounts that hide folders: a fresh tmpfs over /tmp, /home or
# /root) in a private mount namespace and afterwards binds each kept folder
# back at its own path when COMMAND hid it, so that a checkout or a build
# tree kept in a hidden place stays reachable under its usual name. The kept
# folders are the --keep DIRs and the lines of DV_KEEP_VISIBLE (one path a
# line; scripts/sandbox.sh sets it for what runs inside). Each kept folder is
# held open before COMMAND runs and bound back from that open folder, so it
# is the very folder that was there before, whatever now lies on its path.
#
# Sourced (by scripts/sandbox.sh), it gives the two halves as functions:
#   keep_open DIR...   holds each existing folder open and adds it to
#                      DV_KEEP_VISIBLE (exported);
#   rebind_kept        binds back every kept folder that is hidden now, then
#                      closes the folders it held open.
# The caller defines die and runs both only in a private mount namespace.
#
# Exit status: COMMAND's; 125 when a kept folder cannot be bound back.

kept_paths=()
kept_fds=()

keep_open() {  # keep_open DIR...
  local dir fd known
  for dir in "$@"; do
    [ -n "$dir" ] && [ -d "$dir" ] || continue
    dir=$(readlink -f -- "$dir") || continue
    for known in "${kept_paths[@]}"; do
      [ "$known" = "$dir" ] && continue 2
    done
    exec {fd}<"$dir" || continue
    kept_paths+=("$dir")
    kept_fds+=("$fd")
  done
  DV_KEEP_VISIBLE=$(printf '%s\n' "${kept_paths[@]}")
  export DV_KEEP_VISIBLE
}

rebind_kept() {
  local i order path fd
  # Outer folders first: binding one back brings along the kept folders
  # inside it.
  order=$(for i in "${!kept_paths[@]}"; do
            printf '%d %d\n' "${#kept_paths[$i]}" "$i"
          done | sort -n | cut -d' ' -f2)
  for i in $order; do
    path=${kept_paths[$i]} fd=${kept_fds[$i]}
    [ "$(stat -L -c %d:%i -- "$path" 2>/dev/null)" = "$(stat -L -c %d:%i "/proc/self/fd/$fd")" ] &&
      continue
    mkdir -p -- "$path" || die "cannot make $path again"
    mount --no-canonicalize --bind "/proc/self/fd/$fd" "$path" ||
      die "cannot bind $path back"
  done
  # What runs next inherits none of them.
  for fd in "${kept_fds[@]}"; do
    exec {fd}<&-
  done
  kept_fds=()
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  die() {
    echo "keep_visible.sh: $*" >&2
    exit 125
  }
  wanted=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --keep) [ $# -ge 2 ] || die "--keep needs a folder"; wanted+=("$2"); shift 2 ;;
      --) shift; break ;;
      *) die "unknown argument $1" ;;
    esac
  done
  [ $# -gt 0 ] || die "usage: keep_visible.sh [--keep DIR]... -- COMMAND [ARG...]"
  while IFS= read -r line; do
    [ -n "$line" ] && wanted+=("$line")
  done <<<"${DV_KEEP_VISIBLE:-}"
  keep_open "${wanted[@]}"
  "$@"
  status=$?
  rebind_kept
  exit $status
fi
