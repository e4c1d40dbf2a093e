#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each on its seeds
# (fuzz/corpus/<target>/), printing per target the inputs run, the coverage reached and
# the crashes found (libFuzzer stops at the first; its input is kept as build-fuzz/crash-*).
#
#   bench/fuzz.sh                  each target for at least 10^7 inputs (RUNS=N to change)
#   bench/fuzz.sh --seconds        each target for FUZZ_SECONDS seconds (default 5), as test.sh does
#
# The corpus a run grows stays in build-fuzz/corpus/<target>/; the seeds in the repo are
# not changed.  The exit status is 1 when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGETS=(receive parafile linfile rectext)   # add recview here once its reader exists

mode=runs
[ "${1:-}" = "--seconds" ] && mode=seconds
runs=${RUNS:-10000000}
seconds=${FUZZ_SECONDS:-5}
jobs=$(nproc); [ "$jobs" -gt 6 ] && jobs=6

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DQTAM_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null

crashed=0
printf '%-10s %12s %8s %8s %8s %s\n' target inputs cov ft crashes seconds
for t in "${TARGETS[@]}"; do
  work=build-fuzz/corpus/$t
  mkdir -p "$work"
  log=build-fuzz/fuzz_$t.log
  if [ "$mode" = runs ]; then limit=(-runs="$runs"); else limit=(-max_total_time="$seconds"); fi
  rc=0
  start=$(date +%s.%N)
  build-fuzz/fuzz/fuzz_"$t" "${limit[@]}" -max_len=16384 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/crash-"$t"- "$work" fuzz/corpus/"$t" >"$log" 2>&1 || rc=$?
  took=$(echo "$(date +%s.%N) - $start" | bc)
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=0
  if [ "$rc" -ne 0 ]; then crashes=1; crashed=1; fi
  printf '%-10s %12s %8s %8s %8s %.0f\n' "$t" "${inputs:-?}" "${cov:-?}" "${ft:-?}" "$crashes" "$took"
  if [ "$rc" -ne 0 ]; then
    echo "fuzz_$t failed (exit $rc); its report:"
    grep -A25 -E '^==[0-9]+==|runtime error|deadly signal' "$log" | head -40
  fi
done
exit "$crashed"
