#!/usr/bin/env bash
# Runs every fuzz harness (or the ones named) for a given time, a few at once,
# each on the seeds kept in fuzz/corpus/<name>/ (read only) plus a working
# corpus of its own, and prints per harness the executions done and the
# findings (crash-, leak-, oom-, timeout- files).
#
#   fuzz/run.sh [-t seconds per harness] [-j harnesses at once] [-b build dir] [-o output dir] [harness...]
#
# Defaults: 60 s, 4 at once, build-fuzz/, /tmp/varnelx-fuzz/. Build the harnesses first
# (see fuzz/README.md). The exit status is 1 when any harness has a finding.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=60 jobs=4 build=build-fuzz out=/tmp/varnelx-fuzz
while getopts "t:j:b:o:" opt; do
  case "$opt" in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

all=(rtl filter xml schema tx2 xml_reader mapping result_text typed_results capi pascal pascal_compiled)
names=("$@")
((${#names[@]})) || names=("${all[@]}")

# Longest input per harness: whole answers and schemas need more room than one INI line.
max_len() {
  case "$1" in
    capi | xml | xml_reader | schema | pascal) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

run_one() {
  local name=$1 bin="$build/fuzz/fuzz_$1" dir="$out/$1"
  [[ -x $bin ]] || { echo "$name: $bin não existe (compile os harnesses antes)" > "$dir.summary"; return; }
  mkdir -p "$dir/corpus" "$dir/findings"
  local extra=()
  [[ $name == pascal ]] && extra+=(tests/pascal)
  # -fork=1 keeps fuzzing after a finding, so one run reports them all.
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/" "$dir/corpus" "fuzz/corpus/$name" "${extra[@]}" > "$dir/log" 2>&1 || true
  local execs findings
  # The fork mode's progress lines start with the executions so far ("#123: cov: ...").
  execs=$(grep -oE '^#[0-9]+' "$dir/log" | tail -1 | tr -d '#' || true)
  findings=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' -o -name 'timeout-*' \) | wc -l)
  printf '%-16s %12s execuções %4d achados  (%s)\n' "$name" "${execs:-0}" "$findings" "$dir" > "$dir.summary"
}

mkdir -p "$out"
running=0
for n in "${names[@]}"; do
  run_one "$n" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
echo "harness          execuções (${seconds}s cada)   achados"
for n in "${names[@]}"; do
  cat "$out/$n.summary"
  grep -q ' 0 achados' "$out/$n.summary" || status=1
done
exit $status
