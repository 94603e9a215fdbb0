#!/usr/bin/env bash
# Sets up, builds and starts the program, with the directory and relay
# servers on this machine's loopback (their own ports: 7841, 7842, 7843 and
# 7844; the script stops when another program holds one). The build folder
# is build/ unless CONSTRUCCION names another.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
construccion=${CONSTRUCCION:-$raiz/build}
bash "$raiz/scripts/preparar.sh"

# Only what runs here is built; the tests need packages of their own.
pruebas=OFF
dpkg-query -W -f='${Status}\n' libgtest-dev libgmock-dev libbenchmark-dev 2>/dev/null |
  grep -c 'install ok installed' | grep -qx 3 && pruebas=ON
cmake -S "$raiz" -B "$construccion" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINVEL_PRUEBAS=$pruebas
cmake --build "$construccion" --target brinvel brinvel-selector brinvel-directorio brinvel-relevo

# Our servers' ports must be free: a server already there (another copy,
# another user's) would answer in ours' place.
ocupados=()
for p in 7841 7843; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null ||
     { command -v ss >/dev/null && [ -n "$(ss -Hltn "sport = :$p")" ]; }; then
    ocupados+=("TCP $p")
  fi
done
if command -v ss >/dev/null; then
  for p in 7842 7844; do [ -z "$(ss -Hlun "sport = :$p")" ] || ocupados+=("UDP $p"); done
fi
if [ ${#ocupados[@]} -gt 0 ]; then
  echo "iniciar.sh: el puerto ${ocupados[*]} ya está en uso (otra copia de Brinvel u otro programa); deténgalo y vuelva a intentar." >&2
  exit 1
fi

# Local servers on loopback, with a certificate from a local CA that the
# program trusts through BRINVEL_CA_EXTRA.
certificados="$construccion/certificados"
bash "$raiz/servidores/certificado.sh" "$certificados"
export BRINVEL_CA_EXTRA="$certificados/ca.pem"

# Only processes that are still this script's children are stopped at exit
# (a pid recorded long ago may belong to someone else by then).
hijos=()
es_hijo() {
  local estado
  estado=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  estado=${estado##*) }
  [ "$(cut -d' ' -f2 <<<"$estado")" = "$$" ]
}
detener() {
  for p in "${hijos[@]}"; do
    if es_hijo "$p"; then kill "$p" 2>/dev/null || true; fi
  done
}
trap detener EXIT

# Starts a server with its output appended to its log and waits for its own
# "escuchando en" line; if it ends first (its port taken), stops the script.
arrancar() {
  local nombre=$1 puerto=$2 registro=$3
  shift 3
  local desde
  desde=$(stat -c %s "$registro" 2>/dev/null || echo 0)
  "$@" >>"$registro" 2>&1 &
  local pid=$!
  hijos+=("$pid")
  for _ in $(seq 300); do
    [[ $(tail -c +"$((desde + 1))" "$registro") == *"escuchando en"* ]] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "iniciar.sh: $nombre no pudo usar el puerto $puerto; ¿lo tiene otro programa? Su registro ($registro):" >&2
      tail -c +"$((desde + 1))" "$registro" | tail -n 3 >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "iniciar.sh: $nombre no avisó que escucha en el puerto $puerto (registro: $registro)" >&2
  exit 1
}

# The directory server (codes to keys) on the built-in address 127.0.0.1:7843.
arrancar "el directorio" 7843 "$construccion/directorio.log" \
  "$construccion/servidores/directorio/brinvel-directorio" \
  --certificado "$certificados/servidor.pem" --llave "$certificados/servidor.key" \
  --direccion 127.0.0.1 --puerto 7843 --base "$construccion/directorio.sqlite"

# The relay server on the built-in address 127.0.0.1:7841 (STUN on UDP 7842, 7844).
arrancar "el relevo" 7841 "$construccion/relevo.log" \
  "$construccion/servidores/relevo/brinvel-relevo" \
  --certificado "$certificados/servidor.pem" --llave "$certificados/servidor.key"

"$construccion/brinvel" "$@"
