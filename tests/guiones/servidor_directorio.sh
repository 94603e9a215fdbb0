#!/usr/bin/env bash
# The directory server as the start script runs it: it listens on loopback
# with a certificate made by servidores/certificado.sh, answers over
# verified TLS, refuses bad options and ends cleanly on SIGTERM.
set -euo pipefail
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
servidor="$construccion/servidores/directorio/brinvel-directorio"
command -v curl >/dev/null || exit 77

tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
bash "$raiz/servidores/certificado.sh" "$tmp/cert"

# Without a certificate, or with a bad option, it does not start.
if "$servidor" --puerto 0 2>/dev/null; then echo "started without a certificate"; exit 1; fi
if "$servidor" --certificado "$tmp/cert/servidor.pem" --llave "$tmp/cert/servidor.key" --puerto x 2>/dev/null; then
  echo "accepted --puerto x"; exit 1
fi
set +e
"$servidor" --certificado "$tmp/nada.pem" --llave "$tmp/cert/servidor.key" --puerto 0 --base "$tmp/d.sqlite" 2>"$tmp/err"
rc=$?
set -e
[ "$rc" = 1 ] || { echo "missing certificate: status $rc"; exit 1; }
grep -q "no se pudo leer el certificado" "$tmp/err" || { cat "$tmp/err"; exit 1; }

mkfifo "$tmp/salida"
"$servidor" --certificado "$tmp/cert/servidor.pem" --llave "$tmp/cert/servidor.key" \
  --puerto 0 --base "$tmp/d.sqlite" >"$tmp/salida" 2>"$tmp/log" &
pid=$!
read -r -t 10 linea <"$tmp/salida"
base=${linea#escuchando en }
case "$base" in https://127.0.0.1:[0-9]*) ;; *) echo "unexpected first line: $linea"; exit 1 ;; esac

estado() { curl -s -o /dev/null -w '%{http_code}' --cacert "$tmp/cert/ca.pem" "$@"; }
[ "$(estado "$base/v1/equipo/ABCDEFGHJKLM")" = 404 ] || { echo "lookup"; exit 1; }
[ "$(estado -X POST -H 'Content-Type: application/json' -d '{}' "$base/v1/registro")" = 400 ] || { echo "post"; exit 1; }
[ "$(estado "$base/otra")" = 404 ] || { echo "unknown path"; exit 1; }
# Unverified, it is refused by the client: the certificate is not a public one.
if curl -s -o /dev/null "$base/v1/equipo/ABCDEFGHJKLM"; then echo "trusted without the CA"; exit 1; fi
grep -q "GET /v1/equipo/ABCDEFGHJKLM → 404" "$tmp/log" || { cat "$tmp/log"; exit 1; }
[ -s "$tmp/d.sqlite" ] || { echo "no database"; exit 1; }

kill -TERM "$pid"
set +e
wait "$pid"
rc=$?
set -e
pid=""
[ "$rc" = 0 ] || { echo "SIGTERM: status $rc"; exit 1; }
echo ok
