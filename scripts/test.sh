#!/usr/bin/env bash
# Installs what is missing, builds KESTA with its tests and benchmarks, and
# runs the whole test suite (under xvfb-run, since some tests need GL).
# Warnings are errors here, as in CI, so a developer sees what CI would.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kesta_build "$KESTA_ROOT/build-test" Release -DKESTA_WERROR=ON
cd "$KESTA_ROOT/build-test"
# No sound card on the test machines: SDL's dummy driver stands in.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
