#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
bash "$raiz/scripts/preparar.sh"
cmake -S "$raiz" -B "$raiz/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$raiz/build"

# Local servers on loopback, with a certificate from a local CA that the
# program trusts through BRINVEL_CA_EXTRA.
certificados="$raiz/build/certificados"
bash "$raiz/servidores/certificado.sh" "$certificados"
export BRINVEL_CA_EXTRA="$certificados/ca.pem"
hijos=()
trap 'for p in "${hijos[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# The directory server (codes to keys) on the built-in address 127.0.0.1:7843.
"$raiz/build/servidores/directorio/brinvel-directorio" \
  --certificado "$certificados/servidor.pem" --llave "$certificados/servidor.key" \
  --direccion 127.0.0.1 --puerto 7843 --base "$raiz/build/directorio.sqlite" \
  2>>"$raiz/build/directorio.log" &
hijos+=($!)
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/7843) 2>/dev/null && break
  sleep 0.1
done

# The relay server on the built-in address 127.0.0.1:7841 (STUN on UDP 7842, 7844).
"$raiz/build/servidores/relevo/brinvel-relevo" \
  --certificado "$certificados/servidor.pem" --llave "$certificados/servidor.key" \
  2>>"$raiz/build/relevo.log" &
hijos+=($!)

"$raiz/build/brinvel" "$@"
