#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Idempotent:
# apt-get update runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-webengine-dev qt6-webengine-dev-tools
  qt6-webchannel-dev qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev libgl-dev libxkbcommon-dev libvulkan-dev libxcb1-dev
  qt6-image-formats-plugins qt6-qpa-plugins libqt6webenginecore6-bin qt6-l10n-tools qt6-translations-l10n
  qcoro-qt6-dev
  libsqlcipher-dev sqlcipher
  libprotobuf-dev protobuf-compiler
  zlib1g-dev
  libsodium-dev libssl-dev openssl
  libopus-dev libopenh264-dev
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  ffmpeg sox gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  libqrencode-dev libmd4c-dev libmd4c-html0-dev libquazip1-qt6-dev libfreexl-dev
  zbar-tools
  nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev
  gstreamer1.0-libav
  dbus-daemon
  xvfb xauth x11-utils libxtst-dev fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core
  openbox
  fonts-fork-awesome python3-fonttools
  clang-14 libfuzzer-14-dev
  iproute2 nftables coturn tshark python3-aioice
  gdb
  # scripts/run and scripts/demo ask a running program over its single-instance socket
  socat
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
