#!/usr/bin/env bash
# Both servers as an administrator meets them: --version and --ayuda on
# standard output with status 0 (the usage with its defaults), a wrong
# option on standard error with status 2, and a UTC time on every log line.
# The directory never puts its store in the working directory: without
# --base it needs STATE_DIRECTORY.
set -euo pipefail
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
relevo="$construccion/servidores/relevo/brinvel-relevo"
directorio="$construccion/servidores/directorio/brinvel-directorio"

tmp=$(mktemp -d)
hijos=()
trap 'for p in "${hijos[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT
bash "$raiz/servidores/certificado.sh" "$tmp/cert"
version=$(sed -n 's/^project(brinvel VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")

for s in "$relevo" "$directorio"; do
  n=$(basename "$s")
  [ "$("$s" --version 2>"$tmp/err")" = "$n $version" ] && [ ! -s "$tmp/err" ] || { echo "$n --version"; exit 1; }
  "$s" --ayuda >"$tmp/ayuda" 2>"$tmp/err" || { echo "$n --ayuda: status $?"; exit 1; }
  [ ! -s "$tmp/err" ] || { echo "$n --ayuda wrote to stderr"; exit 1; }
  for o in --certificado --llave --version --ayuda; do
    grep -q -- "$o" "$tmp/ayuda" || { echo "$n --ayuda does not name $o"; exit 1; }
  done
  set +e
  "$s" --no-existe >"$tmp/out" 2>"$tmp/err"
  rc=$?
  set -e
  [ "$rc" = 2 ] && [ ! -s "$tmp/out" ] && grep -q "opción desconocida: --no-existe" "$tmp/err" ||
    { echo "$n --no-existe: status $rc"; cat "$tmp/out" "$tmp/err"; exit 1; }
done
for d in "127.0.0.1:7841" "(predeterminado 7842)" "(predeterminado 7844)"; do
  grep -qF "$d" <("$relevo" --ayuda) || { echo "relay usage lacks $d"; exit 1; }
done
for d in "(predeterminada 127.0.0.1" "(predeterminado 7843" "STATE_DIRECTORY"; do
  grep -qF "$d" <("$directorio" --ayuda) || { echo "directory usage lacks $d"; exit 1; }
done

# No --base and no STATE_DIRECTORY: refused, nothing written where it runs.
mkdir "$tmp/trabajo"
set +e
(cd "$tmp/trabajo" && env -u STATE_DIRECTORY "$directorio" --certificado "$tmp/cert/servidor.pem" \
  --llave "$tmp/cert/servidor.key" --puerto 0 >/dev/null 2>"$tmp/err")
rc=$?
set -e
[ "$rc" = 2 ] && grep -q -- "--base" "$tmp/err" || { echo "without --base: status $rc"; cat "$tmp/err"; exit 1; }
[ -z "$(ls -A "$tmp/trabajo")" ] || { echo "files in the working directory"; ls "$tmp/trabajo"; exit 1; }

# Every log line starts with its UTC time.
utc='^\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\] '
mkdir "$tmp/estado"
(cd "$tmp/trabajo" && STATE_DIRECTORY="$tmp/estado" exec "$directorio" --certificado "$tmp/cert/servidor.pem" \
  --llave "$tmp/cert/servidor.key" --puerto 0 >"$tmp/dir.out" 2>"$tmp/dir.log") &
hijos+=($!)
"$relevo" --certificado "$tmp/cert/servidor.pem" --llave "$tmp/cert/servidor.key" \
  --escuchar 127.0.0.1:0 --stun 0 --stun2 0 2>"$tmp/relevo.log" &
hijos+=($!)
for _ in $(seq 1200); do
  grep -q "escuchando en" "$tmp/dir.out" && grep -q "escuchando en" "$tmp/relevo.log" && break
  sleep 0.05
done
base=$(sed -n 's/^escuchando en //p' "$tmp/dir.out")
[ -n "$base" ] || { echo "directory did not start"; cat "$tmp/dir.log"; exit 1; }
[ -s "$tmp/estado/directorio.sqlite" ] && [ -z "$(ls -A "$tmp/trabajo")" ] || { echo "store not in STATE_DIRECTORY"; exit 1; }
if command -v curl >/dev/null; then
  curl -s -o /dev/null --cacert "$tmp/cert/ca.pem" "$base/v1/equipo/ABCDEFGHJKLM" || true
  for _ in $(seq 1200); do grep -q "GET /v1/equipo" "$tmp/dir.log" && break; sleep 0.05; done
fi
kill "${hijos[@]}"; wait || true
hijos=()
for l in "$tmp/relevo.log" "$tmp/dir.log"; do
  [ -s "$l" ] || continue
  if grep -Evq "$utc" "$l"; then echo "a line without its UTC time in $(basename "$l"):"; grep -Ev "$utc" "$l"; exit 1; fi
done
[ -s "$tmp/relevo.log" ] || { echo "the relay wrote no log"; exit 1; }
echo ok
