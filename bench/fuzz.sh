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
TARGETS=(receive parafile linfile rectext)
[ -f recorder/recview.cpp ] && TARGETS+=(recview)   # the recording viewer's reader
# the longest input of each: a few dozen frames; a parameter file; a whole table; a header text
declare -A MAXLEN=([receive]=2048 [parafile]=1024 [linfile]=16384 [rectext]=512 [recview]=8192)

mode=runs
[ "${1:-}" = "--seconds" ] && mode=seconds
runs=${RUNS:-10000000}
seconds=${FUZZ_SECONDS:-5}
jobs=$(nproc); [ "$jobs" -gt 6 ] && jobs=6

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DQTAM_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null

crashed=0
# every target in a process of its own, side by side; the table when all have ended
for t in "${TARGETS[@]}"; do
  mkdir -p build-fuzz/corpus/"$t"
  if [ "$mode" = runs ]; then limit=-runs="$runs"; else limit=-max_total_time="$seconds"; fi
  (
    start=$(date +%s)
    rc=0
    build-fuzz/fuzz/fuzz_"$t" "$limit" -max_len="${MAXLEN[$t]:-4096}" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/crash-"$t"- build-fuzz/corpus/"$t" fuzz/corpus/"$t" \
        >build-fuzz/fuzz_"$t".log 2>&1 || rc=$?
    echo "$rc $(( $(date +%s) - start ))" >build-fuzz/fuzz_"$t".rc
  ) &
done
wait
printf '%-10s %12s %8s %8s %8s %8s\n' target inputs cov ft crashes seconds
for t in "${TARGETS[@]}"; do
  log=build-fuzz/fuzz_$t.log
  read -r rc took <build-fuzz/fuzz_"$t".rc
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=0
  if [ "$rc" -ne 0 ]; then crashes=1; crashed=1; fi
  printf '%-10s %12s %8s %8s %8s %8s\n' "$t" "${inputs:-?}" "${cov:-?}" "${ft:-?}" "$crashes" "$took"
  if [ "$rc" -ne 0 ]; then
    echo "fuzz_$t failed (exit $rc); its report ($log):"
    grep -A25 -E '^==[0-9]+==|runtime error|deadly signal' "$log" | head -40
  fi
done
exit "$crashed"
