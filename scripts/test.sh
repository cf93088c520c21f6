#!/usr/bin/env bash
# Installs what is missing, builds KESTA with its tests and benchmarks, and
# runs the whole test suite (under xvfb-run, since some tests need GL).
# Warnings are errors here, as in CI, so a developer sees what CI would.
# KESTA_TEST_GUARD_SCALE (a factor, default 3) stretches every guard that
# stops a test that never ends, and CTest's limit of each test with it: set
# it higher on a machine slower or busier than a two-core one with a cold
# shader cache (tests/support/runaway_guard.h).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kesta_build "$KESTA_ROOT/build-test" Release -DKESTA_WERROR=ON
cd "$KESTA_ROOT/build-test"
# No sound card on the test machines: SDL's dummy driver stands in.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
