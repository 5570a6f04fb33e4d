#!/bin/bash
# location_check.sh [FOLDER]
#
# Checks that the tests which run in a sandbox hiding /tmp, /home or /root
# do not depend on where the checkout lives: the checkout's files (those git
# tracks and the new ones it does not ignore, as they are now, committed or
# not) are copied to "/home/dv check/src", the build tree is made in
# FOLDER/build (default "/tmp/dv check", paths with a space), only the test
# programs labelled "location" are built (target location_tests) and only
# those tests run (ctest -L location).
#
# /home is this check's own: a private mount namespace binds FOLDER/home
# over it, so the machine's /home is neither read nor written. FOLDER is
# emptied first and removed at the end unless DV_LOCATION_KEEP=1.
# Environment: JOBS (build jobs, default 2), CTEST_JOBS (default 1),
# CMAKE_ARGS (more configure options).
# Exit status: ctest's; 125 when the check cannot be set up.
set -u

die() {
  echo "location_check.sh: $*" >&2
  exit 125
}

folder=${1:-/tmp/dv check}
checkout=$(cd "$(dirname "$0")/.." && pwd)
inside_var=DV_LOCATION_PARENT_MNT_NS

if [ -z "${!inside_var:-}" ]; then
  case "$folder" in
    /*) ;;
    *) die "FOLDER must be an absolute path" ;;
  esac
  command -v unshare >/dev/null || die "unshare (util-linux) is needed"
  rm -rf -- "$folder" && mkdir -p -- "$folder/home" "$folder/build" || die "cannot make $folder"
  ns_opts=(--mount --propagation private)
  [ "$(id -u)" = 0 ] || ns_opts=(--user --map-root-user "${ns_opts[@]}")
  export "$inside_var=$(readlink /proc/self/ns/mnt)"
  unshare "${ns_opts[@]}" /bin/bash "$checkout/scripts/location_check.sh" "$folder"
  status=$?
  [ "${DV_LOCATION_KEEP:-0}" = 1 ] || rm -rf -- "$folder"
  exit $status
fi

[ "$(readlink /proc/self/ns/mnt)" != "${!inside_var}" ] ||
  die "not in a private mount namespace; nothing mounted"
unset "$inside_var"
mount --bind "$folder/home" /home || die "cannot bind $folder/home over /home"
source="/home/dv check/src" build="$folder/build"
mkdir -p "$source" || die "cannot make $source"
(cd "$checkout" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
   tar -cf - --null -T -) | tar -xf - -C "$source" || die "cannot copy the checkout"

start=$(date +%s)
# shellcheck disable=SC2086
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log"; die "configure failed"; }
cmake --build "$build" -j "${JOBS:-2}" --target location_tests >"$build/build.log" 2>&1 ||
  { tail -n 30 "$build/build.log"; die "build failed"; }
built=$(date +%s)
echo "location check: source in $source, build in $build; built in $((built - start)) s"
cd "$build" && ctest --output-on-failure -j "${CTEST_JOBS:-1}" -L location
status=$?
echo "location check: tests ran in $(($(date +%s) - built)) s"
exit $status
