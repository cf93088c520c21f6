#!/usr/bin/env bash
# Installs what is missing, builds KESTA in Release and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kesta_build "$KESTA_ROOT/build" Release -DKESTA_TESTS=OFF -DKESTA_BENCH=OFF
cd "$KESTA_ROOT"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$KESTA_ROOT/build/kesta"
fi
exec "$KESTA_ROOT/build/kesta"
