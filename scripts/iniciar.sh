#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
bash "$raiz/scripts/preparar.sh"
cmake -S "$raiz" -B "$raiz/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$raiz/build"

# Local servers on loopback, with a self-signed certificate the program trusts.
servidores="${XDG_DATA_HOME:-$HOME/.local/share}/brinvel-servidores"
bash "$raiz/servidores/certificado.sh" "$servidores/certificados"
export BRINVEL_CA_EXTRA="$servidores/certificados/ca.pem"
hijos=()
trap 'for p in "${hijos[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# Directory server (codes to keys) on the built-in address 127.0.0.1:7843.
"$raiz/build/servidores/directorio/brinvel-directorio" \
  --certificado "$servidores/certificados/servidor.pem" \
  --llave "$servidores/certificados/servidor.key" \
  --direccion 127.0.0.1 --puerto 7843 --base "$servidores/directorio.sqlite" \
  2>>"$servidores/directorio.log" &
hijos+=($!)
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/7843) 2>/dev/null && break
  sleep 0.1
done

"$raiz/build/brinvel" "$@"
