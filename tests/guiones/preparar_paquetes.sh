#!/usr/bin/env bash
# scripts/preparar.sh against a stand-in apt: it never removes a package (when
# apt would, it stops, naming the package and what to do, before installing
# anything), installs with --no-remove, installs the test packages only when
# asked, and without root or sudo says so in one line.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A bin folder with only what the script may use, apt and dpkg replaced.
mkdir "$tmp/bin"
for h in bash grep sed tr cat env id; do ln -s "$(command -v "$h")" "$tmp/bin/$h"; done
cat >"$tmp/bin/dpkg-query" <<'FIN'
#!/bin/bash
# Everything is installed but FALTAN's packages.
for p in $FALTAN; do [ "${@: -1}" = "$p" ] && exit 1; done
printf 'install ok installed'
FIN
cat >"$tmp/bin/apt-get" <<'FIN'
#!/bin/bash
echo "apt-get $*" >>"$LLAMADAS"
case " $* " in
  *" --simulate "*) for p in $QUITARIA; do echo "Remv $p [1.0]"; done; echo "Inst x (1.0 Debian:12)" ;;
esac
FIN
printf '#!/bin/bash\necho %s\n' 1000 >"$tmp/bin/id-usuario"
chmod +x "$tmp/bin"/*

correr() {  # correr NOMBRE [ARGS…]: status in $rc, output in $tmp/NOMBRE.{out,err}
  local n=$1
  shift
  : >"$tmp/$n.llamadas"
  set +e
  env -i PATH="$tmp/bin" LLAMADAS="$tmp/$n.llamadas" FALTAN="$FALTAN" QUITARIA="$QUITARIA" \
    bash "$raiz/scripts/preparar.sh" "$@" >"$tmp/$n.out" 2>"$tmp/$n.err"
  rc=$?
  set -e
}
falla() { echo "$1"; for f in "$tmp/$2".*; do echo "== $f"; cat "$f"; done; exit 1; }

if [ "$(id -u)" = 0 ]; then
  # apt would remove libboost1.74-dev: nothing is installed, the message says what and how.
  FALTAN="libboost1.81-dev" QUITARIA="libboost1.74-dev"
  correr conflicto
  [ "$rc" != 0 ] || falla "siguió pese al conflicto" conflicto
  grep -q "libboost1.74-dev" "$tmp/conflicto.err" || falla "el mensaje no nombra el paquete" conflicto
  grep -q "apt-get remove libboost1.74-dev" "$tmp/conflicto.err" || falla "el mensaje no dice qué hacer" conflicto
  ! grep -q "install -y" "$tmp/conflicto.llamadas" || falla "instaló pese al conflicto" conflicto

  # No conflict: installed, never with removals allowed.
  FALTAN="libboost1.81-dev" QUITARIA=""
  correr limpio
  [ "$rc" = 0 ] || falla "falló sin conflicto" limpio
  grep -q "^apt-get install -y .*--no-remove.* libboost1.81-dev" "$tmp/limpio.llamadas" ||
    falla "no instaló con --no-remove" limpio

  # Test packages only with --pruebas.
  FALTAN="libboost1.81-dev xdotool" QUITARIA=""
  correr programa
  ! grep -q "xdotool" "$tmp/programa.llamadas" || falla "instaló un paquete de pruebas sin --pruebas" programa
  correr pruebas --pruebas
  grep -q "^apt-get install -y .*xdotool" "$tmp/pruebas.llamadas" || falla "no instaló los de pruebas" pruebas
fi

# Neither root nor sudo: one clear line, apt untouched.
mv -f "$tmp/bin/id-usuario" "$tmp/bin/id"
FALTAN="libboost1.81-dev" QUITARIA=""
correr sin_root
[ "$rc" != 0 ] || falla "terminó bien sin poder instalar" sin_root
[ "$(wc -l <"$tmp/sin_root.err")" = 1 ] && grep -q "root o sudo" "$tmp/sin_root.err" ||
  falla "no es una línea clara" sin_root
[ ! -s "$tmp/sin_root.llamadas" ] || falla "llamó a apt sin root" sin_root
echo ok
