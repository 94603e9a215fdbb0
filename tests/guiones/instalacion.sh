#!/usr/bin/env bash
# Installed like a desktop program: `cmake --install` into a fresh prefix
# puts the program with its file dialog beside it, both servers, a desktop
# entry that desktop-file-validate accepts and that names the installed
# program, the logo at every icon size and the licences; the installed
# program then starts on its own display with the source and build trees
# hidden from it (a private mount namespace covers them).
set -euo pipefail
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
for h in desktop-file-validate Xvfb xwininfo python3; do
  command -v "$h" >/dev/null || { echo "falta $h (scripts/preparar.sh lo instala)"; exit 77; }
done

tmp=$(mktemp -d)
hijos=()
trap 'for p in "${hijos[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT
prefijo="$tmp/prefijo con espacio"
cmake --install "$construccion" --prefix "$prefijo" >"$tmp/instalar.log" 2>&1 ||
  { cat "$tmp/instalar.log"; exit 1; }

for f in bin/brinvel bin/brinvel-selector bin/brinvel-relevo bin/brinvel-directorio; do
  [ -x "$prefijo/$f" ] || { echo "no se instaló $f"; exit 1; }
done
entrada="$prefijo/share/applications/com.dalvaro.brinvel.desktop"
desktop-file-validate "$entrada" || { echo "desktop-file-validate falló"; exit 1; }
for clave in "Name=Brinvel" "Icon=com.dalvaro.brinvel" "StartupWMClass=Brinvel" "Categories=" \
             "Exec=\"$prefijo/bin/brinvel\""; do
  grep -qxF -- "$clave" "$entrada" || grep -q "^$clave" "$entrada" || { echo "la entrada no tiene $clave"; cat "$entrada"; exit 1; }
done
# Each icon is a PNG of its folder's size.
for n in 16 32 48 64 128 256; do
  icono="$prefijo/share/icons/hicolor/${n}x${n}/apps/com.dalvaro.brinvel.png"
  python3 - "$icono" "$n" <<'FIN' || { echo "icono $n×$n"; exit 1; }
import struct, sys
d = open(sys.argv[1], "rb").read(24)
assert d[:8] == b"\x89PNG\r\n\x1a\n", "no es PNG"
w, h = struct.unpack(">II", d[16:24])
assert w == h == int(sys.argv[2]), (w, h)
FIN
done
ls "$prefijo"/share/doc/brinvel/licencias/*.txt >/dev/null 2>&1 || { echo "sin licencias"; exit 1; }
for u in relevo directorio; do
  grep -q "^ExecStart=$prefijo/bin/brinvel-$u " "$prefijo/share/brinvel/systemd/brinvel-$u.service" ||
    { echo "brinvel-$u.service no apunta al prefijo"; exit 1; }
done

# A display of its own.
. "$raiz/tests/apoyo/xvfb_propio.sh"
iniciar_xvfb "$tmp" || { echo "Xvfb no arrancó"; exit 1; }
hijos+=("$XVFB_PID")
pantalla=$PANTALLA

# The trees hidden: as root a mount namespace is enough; otherwise a user
# namespace brings one.
ocultar=(unshare --mount)
[ "$(id -u)" = 0 ] || ocultar=(unshare --mount --map-root-user)
if ! "${ocultar[@]}" true 2>/dev/null; then echo "no se pueden crear espacios de montaje aquí"; exit 77; fi
mkdir -p "$tmp/casa"
env -i PATH=/usr/bin:/bin DISPLAY="$pantalla" HOME="$tmp/casa" XDG_DATA_HOME="$tmp/casa/datos" \
  XDG_CONFIG_HOME="$tmp/casa/config" LANG=C.UTF-8 \
  "${ocultar[@]}" bash -c 'mount -t tmpfs ninguno "$2" && mount -t tmpfs ninguno "$1" &&
                           [ -z "$(ls -A "$1")" ] && [ -z "$(ls -A "$2" 2>/dev/null)" ] && exec "$3/bin/brinvel"' _ "$raiz" "$construccion" "$prefijo" \
  >"$tmp/brinvel.log" 2>&1 &
hijos+=($!)
programa=${hijos[-1]}
for _ in $(seq 1200); do
  DISPLAY="$pantalla" xwininfo -root -tree 2>/dev/null | grep -q '"Brinvel — ' && break
  kill -0 "$programa" 2>/dev/null || break
  sleep 0.05
done
DISPLAY="$pantalla" xwininfo -root -tree 2>/dev/null | grep -q '"Brinvel — ' ||
  { echo "el programa instalado no abrió su ventana:"; cat "$tmp/brinvel.log"; exit 1; }
echo ok
