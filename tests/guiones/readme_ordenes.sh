#!/usr/bin/env bash
# The README's server, install and two-computer commands, run as written, one
# after another: its indented command blocks are taken from README.md itself,
# so a command that drifts from what works fails here. They run as root in
# their own network and mount namespaces, where /etc, /usr/local, /var/lib,
# the home folder and the build folder are overlays on scratch space, so the
# machine keeps none of it. Servers started by hand run in the background
# until their own "escuchando en" line; the program has to show its window on
# a private display. `sudo` runs the command as it is (we are root already);
# `systemctl` is a stand-in that checks each unit it is told to enable with
# systemd-analyze verify (there is no service manager in here).
set -euo pipefail
programa=$1
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "hace falta root (espacios de montaje y de red)"; exit 77; }
for h in unshare ip Xvfb xwininfo python3 openssl; do
  command -v "$h" >/dev/null || { echo "falta $h"; exit 77; }
done
unshare --mount --net true 2>/dev/null || { echo "no se pueden crear espacios de montaje y de red aquí"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The commands of each section, one per line (continuations joined), the
# section's name before them.
python3 - "$raiz/README.md" >"$tmp/ordenes" <<'FIN'
import re, sys
secciones = ["Relay server", "Servers on a host others can reach", "Two computers", "Installing"]
actual, bloque = None, []
for linea in open(sys.argv[1], encoding="utf-8").read().split("\n"):
    m = re.match(r"^## (.*)$", linea)
    if m:
        actual = m.group(1) if m.group(1) in secciones else None
        if actual: print("## " + actual)
        continue
    if actual and re.match(r"^ {4,}\S", linea):
        bloque.append(linea.strip())
        if not linea.rstrip().endswith(("\\", "|")):
            print(" ".join(l.rstrip("\\").strip() for l in bloque))
            bloque = []
FIN
for s in "Relay server" "Servers on a host others can reach" "Two computers" "Installing"; do
  grep -qxF "## $s" "$tmp/ordenes" || { echo "README.md has no section \"$s\""; exit 1; }
done
[ "$(grep -vc '^## ' "$tmp/ordenes")" -ge 10 ] || { echo "too few commands found:"; cat "$tmp/ordenes"; exit 1; }

unshare --mount --net --propagation private bash -s "$tmp" "$raiz" "$construccion" "$programa" <<'DENTRO'
set -euo pipefail
ordenes=$1/ordenes raiz=$2 construccion=$3 programa=$4
tmp=$1/espacio
mkdir "$tmp"
mount -t tmpfs capas "$tmp" -o mode=0755
ip link set lo up
# Overlays: what the commands write stays in $tmp.
capa() {
  local destino=$1 nombre=$2
  mkdir -p "$tmp/capas/$nombre/arriba" "$tmp/capas/$nombre/trabajo"
  mount -t overlay "$nombre" -o "lowerdir=$destino,upperdir=$tmp/capas/$nombre/arriba,workdir=$tmp/capas/$nombre/trabajo" "$destino"
}
mkdir -p /usr/local /var/lib
capa /etc etc
capa /usr/local local
capa /var/lib varlib
mkdir -p "$tmp/arbol/build" "$tmp/casa"
mount --bind "$construccion" "$tmp/arbol/build"
capa "$tmp/arbol/build" build
for d in servidores scripts assets; do ln -s "$raiz/$d" "$tmp/arbol/$d"; done

mkdir -p "$tmp/falsos"
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/falsos/sudo"
cat >"$tmp/falsos/systemctl" <<'FIN'
#!/bin/sh
# Checks the units it would start; there is no service manager here.
[ "$1" = daemon-reload ] && exit 0
[ "$1" = enable ] || { echo "systemctl $*: not understood here" >&2; exit 1; }
shift
for u in "$@"; do
  [ "$u" = --now ] && continue
  f="/etc/systemd/system/$u.service"
  [ -f "$f" ] || { echo "no unit $f" >&2; exit 1; }
  binario=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$f")
  [ -x "$binario" ] || { echo "$u: $binario is not installed" >&2; exit 1; }
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$f" >/tmp/verificar 2>&1 && [ ! -s /tmp/verificar ] || { cat /tmp/verificar >&2; exit 1; }
  fi
done
FIN
chmod +x "$tmp/falsos/sudo" "$tmp/falsos/systemctl"
export PATH="$tmp/falsos:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
export HOME="$tmp/casa" LANG=C.UTF-8
unset BRINVEL_RELEVO BRINVEL_CA_EXTRA XDG_DATA_HOME XDG_CONFIG_HOME

# A display for the program.
exec 3>"$tmp/pantalla"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1200); do [ -s "$tmp/pantalla" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$tmp/pantalla")"
[ "$DISPLAY" != ":" ] || { echo "Xvfb no arrancó"; exit 1; }

fondo=()
detener() { for p in "${fondo[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; fondo=(); }
trap 'detener; kill $xvfb 2>/dev/null || true' EXIT

# The long-running ones in the background: a server until it says it
# listens, the program until its window shows.
espera_en() {
  local pid=$1 registro=$2 listo=$3
  for _ in $(seq 1200); do
    if eval "$listo"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  eval "$listo"
}
n=0
seccion=""
while IFS= read -r orden; do
  if [[ $orden == "## "* ]]; then
    detener
    seccion=${orden#\#\# }
    continue
  fi
  n=$((n + 1))
  registro="$tmp/orden-$n.log"
  echo "[$seccion] $orden" >"$registro"
  cd "$tmp/arbol"
  [ "$seccion" = "Two computers" ] && cp /etc/brinvel/ca.pem "$tmp/arbol/ca.pem"
  # The command's own word, after variables and sudo.
  palabra=""
  for w in $orden; do
    [[ $w == *=* || $w == sudo ]] && continue
    palabra=$(basename "$w")
    break
  done
  if [[ $palabra == brinvel-directorio || $palabra == brinvel-relevo ]]; then
    bash -c "$orden" >>"$registro" 2>&1 &
    fondo+=($!)
    espera_en $! "$registro" "grep -q 'escuchando en' '$registro'" ||
      { echo "the server did not start:"; cat "$registro"; exit 1; }
  elif [[ $palabra == brinvel ]]; then
    bash -c "$orden" >>"$registro" 2>&1 &
    fondo+=($!)
    espera_en $! "$registro" "xwininfo -root -tree 2>/dev/null | grep -q '\"Brinvel — '" ||
      { echo "the program did not show its window:"; cat "$registro"; exit 1; }
  else
    bash -c "set -o pipefail; $orden" >>"$registro" 2>&1 </dev/null || { echo "failed:"; cat "$registro"; exit 1; }
  fi
done <"$ordenes"
detener

# What the commands left is what the README says they leave.
[ -x /usr/local/bin/brinvel ] && [ -x "$HOME/.local/bin/brinvel" ] || { echo "not installed"; exit 1; }
ls "$HOME"/.local/share/doc/brinvel/licencias/*.txt >/dev/null || { echo "no licences installed"; exit 1; }
[ "$(stat -c %a /var/lib/brinvel)" = 700 ] && [ -s /var/lib/brinvel/directorio.sqlite ] ||
  { echo "the directory's store folder"; ls -la /var/lib/brinvel; exit 1; }
python3 -c 'import json,sys; d=json.load(open("/etc/brinvel/servidores.json")); assert set(d)=={"directorio","relevo","ca_extra"}, d' ||
  { echo "servidores.json"; cat /etc/brinvel/servidores.json; exit 1; }
echo "$n commands ran"
DENTRO
echo ok
