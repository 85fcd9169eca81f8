#!/usr/bin/env bash
# Installs everything Orvane needs to build, run and test on Debian 12.
# Idempotent and quiet when everything is already present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev qt6-httpserver-dev
  qt6-translations-l10n qt6-l10n-tools qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0
  libgl-dev libgl1-mesa-dri libegl-dev
  # engine, media, data
  libtorrent-rasterbar-dev libboost-system-dev libssl-dev
  # the local stream server (Boost.Beast, header-only)
  libboost1.74-dev
  libmpv-dev libsqlite3-dev libarchive-dev libqrencode-dev nlohmann-json3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg xvfb xauth x11-utils jq
  # the Chinese locale the player is tested under
  locales
  # fonts and icons
  fonts-noto-cjk fonts-noto-color-emoji
)
# npm comes from Debian unless the machine already has a node toolchain of its own.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

# One dpkg-query for the whole list (a package it does not know is simply not printed).
installed="$({ dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
  awk '/ install ok installed$/ {print $1}')"
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The player's tests start the media kernel under the Chinese locale users run.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# The line icons come from a pinned npm package, copied into the build at build time.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$here/third_party/icons/node_modules/lucide-static/package.json" ]; then
  echo "setup: installing the line icon set"
  (cd "$here/third_party/icons" && npm ci --loglevel=error --no-audit --no-fund >/dev/null) ||
    { echo "setup: 'npm ci' failed in third_party/icons: is the npm registry reachable?" >&2; exit 1; }
fi
