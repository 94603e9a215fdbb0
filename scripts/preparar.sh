#!/usr/bin/env bash
# Installs the Debian 12 packages the program needs to build and run, and
# with --pruebas also those the tests and benchmarks need. Does nothing when
# everything is present. Never removes a package: when one it needs
# conflicts with one installed, it stops and says which and what to do.
set -euo pipefail

PAQUETES_PROGRAMA=(
  # toolchain
  g++-12 cmake ninja-build pkg-config git python3 ca-certificates
  # async runtime, servers and their certificates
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
  libx11-dev libxext-dev libxrandr-dev libxtst-dev libxfixes-dev libxdamage-dev xdg-utils
)

PAQUETES_PRUEBAS=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev libglib2.0-bin
  xvfb xauth xdotool x11-utils x11-xserver-utils openbox xclip weston xwayland python3-tk
  iproute2 nftables wrk procps curl desktop-file-utils
  # CI checks the code's format
  clang-format
  # tools the read-only gate's tests run: journal files, DNS queries, host names
  systemd-journal-remote bind9-dnsutils hostname util-linux
  # a test holds the sound system's JACK database locked through Berkeley DB
  libdb5.3-dev
)

uso() { echo "uso: preparar.sh [--pruebas]" >&2; exit 2; }
paquetes=("${PAQUETES_PROGRAMA[@]}")
case "${1:-}" in
  "") ;;
  --pruebas) paquetes+=("${PAQUETES_PRUEBAS[@]}") ;;
  *) uso ;;
esac

faltan=()
for p in "${paquetes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltan+=("$p")
done
[ ${#faltan[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "preparar.sh: faltan paquetes (${faltan[*]}) y para instalarlos hace falta root o sudo; instálelos como root: apt-get install --no-remove ${faltan[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update

# What apt would do, before it does anything: a package it would take away
# is the machine's owner's decision, not this script's.
simulacion=$(apt-get install --simulate --no-install-recommends "${faltan[@]}" 2>&1) || {
  echo "$simulacion" >&2
  echo "preparar.sh: apt no puede instalar: ${faltan[*]} (arriba, por qué)" >&2
  exit 1
}
quitaria=$(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$simulacion" | tr '\n' ' ')
if [ -n "$quitaria" ]; then
  echo "preparar.sh: instalar ${faltan[*]} quitaría paquetes que usted tiene: ${quitaria% }." >&2
  [[ " $quitaria" == *" libboost1.74"* ]] &&
    echo "preparar.sh: Brinvel se construye con Boost 1.81 (libboost1.81-dev), que no convive con libboost1.74-dev." >&2
  echo "preparar.sh: si nada más los usa, quítelos usted (sudo apt-get remove ${quitaria% }) y vuelva a correr este guion; no se cambió nada." >&2
  exit 1
fi
"${SUDO[@]}" apt-get install -y --no-install-recommends --no-remove "${faltan[@]}"
