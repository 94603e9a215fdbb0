#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program, the tests and the
# benchmarks need. Idempotent: does nothing when everything is present.
set -euo pipefail

PAQUETES=(
  # toolchain
  g++-12 cmake ninja-build pkg-config git python3 ca-certificates
  # async runtime, servers
  libboost1.81-dev libssl-dev libsqlite3-dev openssl
  # QUIC, crypto, HTTP, JSON
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev libsodium-dev
  libminiupnpc-dev libnatpmp-dev
  libcurl4-gnutls-dev nlohmann-json3-dev libgmp-dev
  # pictures, JPEG, audio
  libstb-dev libjpeg62-turbo-dev libtiff-dev portaudio19-dev libspandsp-dev libglib2.0-dev
  # user interface
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libglx-mesa0 libfreetype-dev
  fonts-liberation2 fonts-dejavu-core fonts-material-design-icons-iconfont python3-fonttools
  # the file dialog helper (a program of its own)
  libgtk-3-dev
  # X11 display layer
  libx11-dev libxext-dev libxrandr-dev libxtst-dev libxfixes-dev xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libglib2.0-bin
  xvfb xauth xdotool x11-utils x11-xserver-utils openbox xclip
  iproute2 nftables wrk procps
  # tools the read-only gate's tests run: journal files, DNS queries, host names
  systemd-journal-remote bind9-dnsutils hostname util-linux
)

faltan=()
for p in "${PAQUETES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltan+=("$p")
done
[ ${#faltan[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${faltan[@]}"
