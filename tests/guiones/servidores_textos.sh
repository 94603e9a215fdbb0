#!/usr/bin/env bash
# What the servers say when they cannot start, as an administrator meets it:
# in Spanish, naming what failed and what to do, never the system's or
# SQLite's bare English. A store whose last folder is missing gets that
# folder, private to the server; a missing folder above it is named with the
# command that makes it. The cases of permissions run the servers as nobody
# (they need root to switch user).
set -euo pipefail
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
relevo="$construccion/servidores/relevo/brinvel-relevo"
directorio="$construccion/servidores/directorio/brinvel-directorio"

tmp=$(mktemp -d)
chmod 755 "$tmp"
hijos=()
trap 'for p in "${hijos[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT
bash "$raiz/servidores/certificado.sh" "$tmp/cert" >/dev/null
chmod 755 "$tmp/cert"
pem="$tmp/cert/servidor.pem" llave="$tmp/cert/servidor.key"
ingles='Permission denied|unable to open|No such file|Network is unreachable|system lib'

# Runs a server that must refuse to start: status 1 and `esperado` on stderr.
rechaza() {
  local esperado=$1
  shift
  set +e
  "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  local rc=$?
  set -e
  [ "$rc" = 1 ] && grep -qF -- "$esperado" "$tmp/err" && ! grep -Eq "$ingles" "$tmp/err" ||
    { echo "$*: status $rc, expected \"$esperado\":"; cat "$tmp/err"; exit 1; }
}

# Its own store's folders.
rechaza "no se pudo abrir $tmp/no/hay/d.sqlite: no existe la carpeta $tmp/no; créela (mkdir -p $tmp/no/hay) o elija otro --base" \
  "$directorio" --certificado "$pem" --llave "$llave" --puerto 0 --base "$tmp/no/hay/d.sqlite"
"$directorio" --certificado "$pem" --llave "$llave" --puerto 0 --base "$tmp/nueva/d.sqlite" >"$tmp/dir.out" 2>&1 &
hijos+=($!)
for _ in $(seq 600); do grep -q "escuchando en" "$tmp/dir.out" && break; kill -0 "${hijos[-1]}" 2>/dev/null || break; sleep 0.05; done
grep -q "escuchando en" "$tmp/dir.out" || { echo "the directory did not make its store's folder:"; cat "$tmp/dir.out"; exit 1; }
[ "$(stat -c %a "$tmp/nueva")" = 700 ] || { echo "the store's folder is not private: $(stat -c %a "$tmp/nueva")"; exit 1; }

# Missing files.
rechaza "no se pudo leer el certificado $tmp/nada.pem: no existe" \
  "$relevo" --certificado "$tmp/nada.pem" --llave "$llave" --escuchar 127.0.0.1:0 --stun 0 --stun2 0
rechaza "no se pudo leer el certificado $tmp/nada.pem: no existe" \
  "$directorio" --certificado "$tmp/nada.pem" --llave "$llave" --puerto 0 --base "$tmp/d.sqlite"

if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then echo ok; exit 0; fi
como_nadie=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# The key readable by root only, as certificado.sh leaves it in /etc/brinvel.
chmod 600 "$llave"
rechaza "no se pudo leer la llave $llave: permiso denegado (el servidor corre como el usuario nobody" \
  "${como_nadie[@]}" "$relevo" --certificado "$pem" --llave "$llave" --escuchar 127.0.0.1:0 --stun 0 --stun2 0
mkdir -m 700 "$tmp/suya" && chown nobody "$tmp/suya"
rechaza "no se pudo leer la llave $llave: permiso denegado (el servidor corre como el usuario nobody" \
  "${como_nadie[@]}" "$directorio" --certificado "$pem" --llave "$llave" --puerto 0 --base "$tmp/suya/d.sqlite"
# A store the server may not write: a new one in someone else's folder, an
# old one that is someone else's.
chmod 644 "$llave"
mkdir -m 755 "$tmp/ajena"
rechaza "no se pudo abrir $tmp/ajena/d.sqlite: no se puede abrir ni crear el archivo: permiso denegado en $tmp/ajena" \
  "${como_nadie[@]}" "$directorio" --certificado "$pem" --llave "$llave" --puerto 0 --base "$tmp/ajena/d.sqlite"
rechaza "el servidor necesita escribir en el archivo y en su carpeta" \
  "${como_nadie[@]}" "$directorio" --certificado "$pem" --llave "$llave" --puerto 0 --base "$tmp/nueva/d.sqlite"
echo ok
