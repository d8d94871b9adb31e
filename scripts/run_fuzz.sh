#!/usr/bin/env bash
# Runs fuzz targets built by `make fuzz`: run_fuzz.sh BUILD SECONDS [NAME...]
# (no name: every fuzz/<name>.cpp). Each target starts from its checked-in
# seeds in fuzz/corpus/<name>/ and keeps what it finds in BUILD/corpus/<name>/;
# a crashing input is written to BUILD/crashes/<name>/. A summary line per
# target gives executions per second and the coverage features reached.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
names=("$@")
if ((${#names[@]} == 0)); then
  for src in fuzz/*.cpp; do names+=("$(basename "$src" .cpp)"); done
fi
failed=0
summary=()
for name in "${names[@]}"; do
  bin="$build/fuzz/fuzz_$name"
  [[ -x "$bin" ]] || { echo "run_fuzz: no target $name" >&2; failed=1; continue; }
  mkdir -p "$build/corpus/$name" "$build/crashes/$name" "$build/logs"
  log="$build/logs/$name.log"
  echo "== fuzz_$name for ${seconds}s (log: $log)"
  "$bin" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1
  status=$?
  execs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  line="fuzz_$name: ${runs:-?} runs, ${execs:-?} exec/s, cov ${cov:-?}, features ${ft:-?}"
  if ((status != 0)); then
    line+=" -- FAILED (exit $status), see $log and $build/crashes/$name/"
    failed=1
  fi
  echo "$line"
  summary+=("$line")
done
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
