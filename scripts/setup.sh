#!/usr/bin/env bash
# Installs what KESTA needs on a Debian 12 machine (as root), skipping what is
# already there. Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

KESTA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTA_PACKAGES=(build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libglew-dev libimgui-dev zlib1g-dev libjpeg-dev
  libfreetype-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libswresample-dev ffmpeg libasound2-dev librtmidi-dev libgtest-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils
  fonts-dejavu-core glslang-tools xdotool curl ca-certificates desktop-file-utils xdg-user-dirs
  clang-format-14)
# The icon font comes from the npm registry: the pinned package's tarball,
# checked against its sha512 (the registry's own integrity value) before it
# is unpacked. No npm needed.
KESTA_ICON_FONT_URL="https://registry.npmjs.org/@fortawesome/fontawesome-free/-/fontawesome-free-6.7.2.tgz"
KESTA_ICON_FONT_SHA512="2543ad8055ba93dbb863ec5e21a1222ebdfe723a143e202e2d7a3228e25289ae83bb36fba6af80efa3fd65d3c3a00a311dd1f3aba804f7f8ca0465e5653f056c"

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

# The font goes with its licence (the package's LICENSE.txt, whose SIL OFL
# 1.1 part covers the font), which is installed beside it.
kesta_install_icon_font() {
  local font="$KESTA_ROOT/fa-solid-900.ttf" licence="$KESTA_ROOT/fa-solid-900.LICENSE.txt"
  [ -f "$font" ] && [ -f "$licence" ] && return 0
  local tmp
  tmp="$(mktemp -d)"
  if ! curl -fsSL --retry 2 --connect-timeout 20 --max-time 300 -o "$tmp/font.tgz" "$KESTA_ICON_FONT_URL" \
       2>"$tmp/curl.log"; then
    echo "[setup] could not fetch the icon font: KESTA will start without icons"
  elif ! echo "$KESTA_ICON_FONT_SHA512  $tmp/font.tgz" | sha512sum --check --status; then
    echo "[setup] the icon font package does not match its pinned checksum: KESTA will start without icons"
  elif tar -xzf "$tmp/font.tgz" -C "$tmp" package/webfonts/fa-solid-900.ttf package/LICENSE.txt \
       && cp "$tmp/package/LICENSE.txt" "$licence.tmp" && mv "$licence.tmp" "$licence" \
       && cp "$tmp/package/webfonts/fa-solid-900.ttf" "$font.tmp" && mv "$font.tmp" "$font"; then
    echo "[setup] icon font and its licence installed"
  else
    rm -f "$font.tmp" "$licence.tmp"
    echo "[setup] could not unpack the icon font: KESTA will start without icons"
  fi
  rm -rf "$tmp"
}

# kesta_build <build dir> <build type> [extra cmake args...]: configures
# the folder when it is new or when one of the -DNAME=VALUE arguments is not
# what its cache holds (a folder made before an option was added), then builds.
kesta_build() {
  local dir="$1" type="$2" configure=0 a name
  shift 2
  [ -f "$dir/build.ninja" ] || configure=1
  for a in "$@"; do
    case "$a" in
      -D*=*)
        name="${a#-D}"
        name="${name%%=*}"
        grep -qxF "$name:${a#*=}" <(sed 's/:[A-Z]*=/:/' "$dir/CMakeCache.txt" 2>/dev/null) || configure=1
        ;;
    esac
  done
  if [ $configure -eq 1 ]; then
    cmake -S "$KESTA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  fi
  cmake --build "$dir"
}

kesta_install_packages
kesta_install_icon_font
