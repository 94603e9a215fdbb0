#!/usr/bin/env bash
# scripts/iniciar.sh on a machine where another program already listens on
# the directory's port 7843: it stops with a message naming the port, and
# neither starts its servers nor the program (set-up and build are stood in
# for; the servers are this build's).
set -euo pipefail
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
command -v python3 >/dev/null || exit 77
tmp=$(mktemp -d)
otro=""
trap '[ -n "$otro" ] && kill "$otro" 2>/dev/null; rm -rf "$tmp"' EXIT

# Set-up and build done already: dpkg says all is installed, cmake does nothing.
mkdir "$tmp/bin"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$tmp/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmake"
chmod +x "$tmp/bin"/*

# Someone else's server on 127.0.0.1:7843 (or whoever holds it already).
python3 -c '
import socket, sys, time
s = socket.socket()
try:
    s.bind(("127.0.0.1", 7843)); s.listen()
except OSError:
    pass
print("listo", flush=True)
time.sleep(600)
' >"$tmp/otro" &
otro=$!
for _ in $(seq 1200); do grep -q listo "$tmp/otro" && break; sleep 0.05; done

# The build folder the script uses is a copy holding this build's servers
# and, as the program, a marker that must never run.
mkdir -p "$tmp/c/servidores/relevo" "$tmp/c/servidores/directorio"
ln -s "$construccion/servidores/relevo/brinvel-relevo" "$tmp/c/servidores/relevo/"
ln -s "$construccion/servidores/directorio/brinvel-directorio" "$tmp/c/servidores/directorio/"
printf '#!/bin/sh\ntouch "%s"\n' "$tmp/programa-arrancado" >"$tmp/c/brinvel"
chmod +x "$tmp/c/brinvel"

set +e
PATH="$tmp/bin:$PATH" CONSTRUCCION="$tmp/c" timeout 120 bash "$raiz/scripts/iniciar.sh" >"$tmp/out" 2>"$tmp/err"
rc=$?
set -e
[ "$rc" != 0 ] || { echo "iniciar.sh siguió con el puerto ocupado"; cat "$tmp/out" "$tmp/err"; exit 1; }
grep -q "7843" "$tmp/err" || { echo "el mensaje no nombra el puerto 7843:"; cat "$tmp/err"; exit 1; }
[ ! -e "$tmp/programa-arrancado" ] || { echo "arrancó el programa"; exit 1; }
[ ! -s "$tmp/c/directorio.log" ] || { echo "arrancó su directorio:"; cat "$tmp/c/directorio.log"; exit 1; }
echo ok
