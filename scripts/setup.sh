#!/usr/bin/env bash
# Installs what KESTA needs on a Debian 12 machine (as root), skipping what is
# already there. Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

KESTA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTA_PACKAGES=(build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libglew-dev libimgui-dev
  libfreetype-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libswresample-dev ffmpeg libasound2-dev librtmidi-dev libgtest-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils
  fonts-dejavu-core glslang-tools xdotool)
# The icon font comes from the npm registry, pinned.
KESTA_ICON_FONT_PKG="@fortawesome/fontawesome-free@6.7.2"

# kesta_install_packages [package...]: the named packages (default: the
# list above) that are not installed yet.
kesta_install_packages() {
  local missing=() wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${KESTA_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "[setup] installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

kesta_install_icon_font() {
  local font="$KESTA_ROOT/fa-solid-900.ttf"
  [ -f "$font" ] && return 0
  if ! command -v npm >/dev/null 2>&1; then
    echo "[setup] npm not found: KESTA will start without icons"
    return 0
  fi
  local tmp
  tmp="$(mktemp -d)"
  if (cd "$tmp" && npm pack --silent "$KESTA_ICON_FONT_PKG" >/dev/null 2>&1 && tar -xzf ./*.tgz); then
    cp "$tmp/package/webfonts/fa-solid-900.ttf" "$font.tmp" && mv "$font.tmp" "$font"
    echo "[setup] icon font installed"
  else
    echo "[setup] could not fetch the icon font: KESTA will start without icons"
  fi
  rm -rf "$tmp"
}

# kesta_build <build dir> <build type> [extra cmake args...]
kesta_build() {
  local dir="$1" type="$2"
  shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$KESTA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  fi
  cmake --build "$dir"
}

kesta_install_packages
kesta_install_icon_font
