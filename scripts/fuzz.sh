#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in a build folder of their own and runs
# each for a bounded time, all at once, starting from its checked-in seeds. Exits non-zero when
# a build fails or a target finds a crash, a sanitizer report or a broken property; the input
# that did it is kept in the run folder and named in the output.
#
#   ORLITH_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   ORLITH_FUZZ_SECONDS    time per target (default 25)
#   ORLITH_FUZZ_JOBS       targets run at once (default: all)
#   ORLITH_BUILD_JOBS      parallel build jobs (default: the number of processors)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORLITH_FUZZ_BUILD_DIR:-$repo/build-fuzz}
seconds=${ORLITH_FUZZ_SECONDS:-25}
jobs=${ORLITH_BUILD_JOBS:-$(nproc)}

echo "== fuzz build ($build)"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLITH_FUZZ=ON -DBUILD_TESTING=OFF -DORLITH_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets || { echo "fuzz.sh: build failed" >&2; exit 1; }

run=$build/fuzz-run
rm -rf "$run"
mkdir -p "$run"

targets=()
for source in "$repo"/tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
parallel=${ORLITH_FUZZ_JOBS:-${#targets[@]}}

echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $parallel at a time"
# UBSan reports stop the run like a crash; leaks count as failures too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzz_one() {
  local name=$1 work=$run/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  # The seeds stay untouched: new inputs go to the run's own corpus.
  "$build/tests/fuzz/$name" "$work/corpus" "$repo/tests/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/log" 2>&1
}

pids=()
names=()
failed=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  fuzz_one "$name" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run/$name/log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $name ok ($runs inputs)"
  else
    failed+=("$name")
    echo "fuzz: $name FAILED; log $run/$name/log" >&2
    tail -n 40 "$run/$name/log" >&2
    ls "$run/$name/artifacts" >&2 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  printf 'fuzz.sh: failed: %s\n' "${failed[*]}" >&2
  exit 1
fi
