#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the fuzz harnesses (fuzz/) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, runs every
# regression input once, then fuzzes all harnesses side by side for the given
# time each (default 30 s) from the seeds the program's writers made. The
# corpus grows in build-fuzz/fuzz_corpus/<harness>/ across runs. A crash
# leaves its input in build-fuzz/fuzz_crashes/ and fails the run: shrink it
# (fuzz_<harness> -minimize_crash=1 <input>), fix the fault and check the
# input in under fuzz/regressions/<harness>/. Warnings are errors, as in
# scripts/test.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kesta_install_packages clang libclang-rt-14-dev
seconds="${1:-30}"
build="$KESTA_ROOT/build-fuzz"
CC=clang CXX=clang++ kesta_build "$build" RelWithDebInfo -DKESTA_FUZZ=ON -DKESTA_TESTS=OFF -DKESTA_BENCH=OFF \
  -DKESTA_WERROR=ON

harnesses=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] && harnesses+=("$(basename "$exe" | sed 's/^fuzz_//')")
done
[ ${#harnesses[@]} -gt 0 ] || { echo "[fuzz] no harnesses built"; exit 1; }

# The readers log to stdout (the harnesses silence it); leaks count as
# crashes, but not SDL's D-Bus connection.
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$KESTA_ROOT/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
logs="$build/fuzz_logs"
mkdir -p "$logs" "$build/fuzz_crashes"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
# Regression inputs first: each must pass as it is.
for h in "${harnesses[@]}"; do
  regressions="$KESTA_ROOT/fuzz/regressions/$h"
  [ -d "$regressions" ] || continue
  if ! (cd "$work" && "$build/fuzz/fuzz_$h" -runs=0 "$regressions" >"$logs/$h.regressions.log" 2>&1); then
    echo "[fuzz] $h: a regression input fails again (log: $logs/$h.regressions.log)"
    tail -n 40 "$logs/$h.regressions.log"
    status=1
  fi
done

pids=()
for h in "${harnesses[@]}"; do
  corpus="$build/fuzz_corpus/$h"
  mkdir -p "$corpus" "$work/$h"
  dirs=("$corpus")
  [ -d "$build/fuzz_seeds/$h" ] && dirs+=("$build/fuzz_seeds/$h")
  [ -d "$KESTA_ROOT/fuzz/regressions/$h" ] && dirs+=("$KESTA_ROOT/fuzz/regressions/$h")
  (cd "$work/$h" && exec "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
     -print_final_stats=1 -artifact_prefix="$build/fuzz_crashes/$h-" "${dirs[@]}") >"$logs/$h.log" 2>&1 &
  pids+=($!)
done
for i in "${!harnesses[@]}"; do
  h="${harnesses[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$h.log" | tail -n 1)"
    echo "[fuzz] $h: ${runs:-?} executions in ${seconds} s, no failure"
  else
    echo "[fuzz] $h: FAILED (log: $logs/$h.log; input in $build/fuzz_crashes/)"
    grep -E "ERROR|==[0-9]+==|\[fuzz\]|SUMMARY" "$logs/$h.log" | head -n 20 || true
    status=1
  fi
done
exit $status
