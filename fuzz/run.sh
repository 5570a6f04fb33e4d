#!/bin/bash
# Runs the fuzz harnesses.
#
#   fuzz/run.sh one BINARY WORKDIR SECONDS
#       One harness: its kept corpus fuzz/corpus/<name> first, then fuzzing
#       for SECONDS (0: the kept corpus only). New inputs land in
#       WORKDIR/corpus, crash inputs in WORKDIR/artifacts, the log in
#       WORKDIR/fuzz.log. Exit status 0 only for a clean run.
#   fuzz/run.sh all BUILDDIR SECONDS [NAME...]
#       Each harness in turn (all of them without NAMEs) for SECONDS, or
#       until FUZZ_RUNS executions when that is set, one process at a time;
#       prints a summary line per harness (executions, time, coverage,
#       features, corpus size). Work folders: BUILDDIR/fuzz-work/<name>.
#
# The harnesses that write under /root move themselves into a private mount
# namespace with a tmpfs over /root; they must run as root.
set -u
here=$(cd "$(dirname "$0")" && pwd)
all_harnesses="params_fuzzer responses_fuzzer decrypt_fuzzer parse_url_fuzzer http_client_fuzzer settings_fuzzer"

# Options of each harness: the longest input and its dictionary.
options_for() {
  local name=$1 opts
  case $name in
    params_fuzzer) opts="-max_len=4096" ;;
    http_client_fuzzer) opts="-max_len=16384 -timeout=60" ;;
    settings_fuzzer) opts="-max_len=8192" ;;
    *) opts="-max_len=4096" ;;
  esac
  if [ -f "$here/dict/${name%_fuzzer}.dict" ]; then
    opts="$opts -dict=$here/dict/${name%_fuzzer}.dict"
  fi
  echo "$opts"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local bin=$1 work=$2 seconds=$3 runs=${4:-}
  local name kept limit
  name=$(basename "$bin")
  kept="$here/corpus/$name"
  mkdir -p "$work/corpus" "$work/artifacts" "$kept"
  if [ "$seconds" = 0 ] && [ -z "$runs" ]; then
    limit="-runs=0"
  else
    limit="-max_total_time=$seconds"
    [ -n "$runs" ] && limit="$limit -runs=$runs"
  fi
  # shellcheck disable=SC2046
  "$bin" $(options_for "$name") $limit -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$kept" >"$work/fuzz.log" 2>&1
  local rc=$?
  tail -n 25 "$work/fuzz.log"
  return $rc
}

summary() {
  local name=$1 log=$2 rc=$3
  local status execs secs cov ft corp
  status=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}')
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | awk '{print $5}')
  cov=$(echo "$status" | grep -o 'cov: [0-9]*' | awk '{print $2}')
  ft=$(echo "$status" | grep -o 'ft: [0-9]*' | awk '{print $2}')
  corp=$(echo "$status" | grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' | awk '{print $2}')
  printf '%-20s rc=%s executions=%s seconds=%s cov=%s ft=%s corpus=%s\n' \
    "$name" "$rc" "${execs:-?}" "${secs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
}

case ${1:-} in
  one)
    [ $# -eq 4 ] || { echo "usage: $0 one BINARY WORKDIR SECONDS" >&2; exit 2; }
    rm -rf "$3/corpus"
    run_one "$2" "$3" "$4"
    ;;
  all)
    [ $# -ge 3 ] || { echo "usage: $0 all BUILDDIR SECONDS [NAME...]" >&2; exit 2; }
    build=$2 seconds=$3
    shift 3
    names=${*:-$all_harnesses}
    failed=0
    results=()
    for name in $names; do
      bin="$build/fuzz/$name"
      work="$build/fuzz-work/$name"
      echo "== $name: ${FUZZ_RUNS:+up to $FUZZ_RUNS executions or }$seconds s"
      run_one "$bin" "$work" "$seconds" "${FUZZ_RUNS:-}" >/dev/null
      rc=$?
      [ $rc -eq 0 ] || failed=1
      results+=("$(summary "$name" "$work/fuzz.log" $rc)")
      echo "${results[-1]}"
      [ $rc -eq 0 ] || { echo "   log: $work/fuzz.log"; ls "$work/artifacts"; }
    done
    echo "== summary"
    printf '%s\n' "${results[@]}"
    exit $failed
    ;;
  *)
    sed -n '2,17p' "$0"
    exit 2
    ;;
esac
