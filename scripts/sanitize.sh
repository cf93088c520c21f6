#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole suite there (under xvfb-run), leak checking
# on. Any sanitizer report fails the test that caused it. The test programs
# carry the runtime options they need (tests/sanitizers/asan_options.cpp);
# those below add to them. Warnings are errors, as in scripts/test.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kesta_build "$KESTA_ROOT/build-asan" RelWithDebInfo -DKESTA_SANITIZE=ON -DKESTA_BENCH=OFF -DKESTA_WERROR=ON
cd "$KESTA_ROOT/build-asan"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$KESTA_ROOT/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
