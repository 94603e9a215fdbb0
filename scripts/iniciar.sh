#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
bash "$raiz/scripts/preparar.sh"
cmake -S "$raiz" -B "$raiz/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$raiz/build"

# The relay server on loopback, with a certificate from a local CA that the
# program trusts through BRINVEL_CA_EXTRA.
certificados="$raiz/build/certificados"
bash "$raiz/servidores/certificado.sh" "$certificados"
"$raiz/build/servidores/relevo/brinvel-relevo" \
  --certificado "$certificados/servidor.pem" --llave "$certificados/servidor.key" &
relevo=$!
trap 'kill "$relevo" 2>/dev/null' EXIT
export BRINVEL_CA_EXTRA="$certificados/ca.pem"

"$raiz/build/brinvel" "$@"
