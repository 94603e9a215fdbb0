#!/usr/bin/env bash
# The servers' systemd units: `systemd-analyze verify` finds nothing to say
# (pointed at this build's servers), and each unit's ExecStart, run with the
# credentials and state folders systemd gives, starts its server, the
# directory keeping its store in the state folder. Ports become free ones
# and addresses loopback, so the test stays on this machine.
set -euo pipefail
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
command -v systemd-analyze >/dev/null || { echo "sin systemd-analyze"; exit 77; }

tmp=$(mktemp -d)
hijos=()
trap 'for p in "${hijos[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT
bash "$raiz/servidores/certificado.sh" "$tmp/credenciales"

for u in relevo directorio; do
  unidad="$raiz/servidores/systemd/brinvel-$u.service"
  for clave in DynamicUser=yes StateDirectory= LoadCredential= Restart=on-failure NoNewPrivileges=yes \
               ProtectSystem=strict ProtectHome=yes; do
    grep -q "^$clave" "$unidad" || { echo "brinvel-$u.service: falta $clave"; exit 1; }
  done
  sed "s#/usr/local/bin/#$construccion/servidores/$u/#" "$unidad" >"$tmp/brinvel-$u.service"
  if ! systemd-analyze verify "$tmp/brinvel-$u.service" >"$tmp/verify" 2>&1 || [ -s "$tmp/verify" ]; then
    echo "systemd-analyze verify brinvel-$u.service:"; cat "$tmp/verify"; exit 1
  fi

  # ExecStart as systemd runs it: credentials and state in their folders.
  orden=$(sed -n 's/^ExecStart=//p' "$tmp/brinvel-$u.service" |
    sed 's/\[::\]:7841/127.0.0.1:0 --stun 0 --stun2 0/; s/--direccion ::/--direccion 127.0.0.1/; s/--puerto 7843/--puerto 0/')
  mkdir -p "$tmp/estado-$u"
  CREDENTIALS_DIRECTORY="$tmp/credenciales" STATE_DIRECTORY="$tmp/estado-$u" \
    bash -c "cd / && exec $orden" >"$tmp/$u.log" 2>&1 &
  hijos+=($!)
  for _ in $(seq 1200); do
    grep -q "escuchando en" "$tmp/$u.log" && break
    kill -0 "${hijos[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  grep -q "escuchando en" "$tmp/$u.log" || { echo "brinvel-$u no arrancó:"; cat "$tmp/$u.log"; exit 1; }
done
[ -s "$tmp/estado-directorio/directorio.sqlite" ] || { echo "el directorio no guardó en STATE_DIRECTORY"; exit 1; }
echo ok
