#!/usr/bin/env bash
# Every executable's command line: --version, --ayuda, --help and -h answer
# on standard output with status 0 and touch nothing (no data folder, no
# window: there is no display to open one on); a wrong option is refused on
# standard error with status 2, in Spanish; the servers take "--opcion=valor"
# as well as "--opcion valor".
set -euo pipefail
construccion=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(brinvel VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")
relevo="$construccion/servidores/relevo/brinvel-relevo"
directorio="$construccion/servidores/directorio/brinvel-directorio"
ejecutables=("$1" "$construccion/brinvel-selector" "$relevo" "$directorio")

tmp=$(mktemp -d)
hijos=()
trap 'for p in "${hijos[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT
mkdir "$tmp/casa" "$tmp/trabajo"
# Nothing of the caller's: an empty home, no display.
limpio=(env -i PATH=/usr/bin:/bin HOME="$tmp/casa" LANG=C.UTF-8)

for e in "${ejecutables[@]}"; do
  n=$(basename "$e")
  for a in --version --ayuda --help -h; do
    set +e
    (cd "$tmp/trabajo" && "${limpio[@]}" "$e" "$a" >"$tmp/out" 2>"$tmp/err")
    rc=$?
    set -e
    [ "$rc" = 0 ] || { echo "$n $a: status $rc"; cat "$tmp/out" "$tmp/err"; exit 1; }
    [ ! -s "$tmp/err" ] || { echo "$n $a wrote on standard error:"; cat "$tmp/err"; exit 1; }
    case $a in
      --version) [ "$(cat "$tmp/out")" = "$n $version" ] || { echo "$n $a:"; cat "$tmp/out"; exit 1; } ;;
      *) for t in "Uso: $n" --version --ayuda --help -h; do
           grep -qF -- "$t" "$tmp/out" || { echo "$n $a does not say $t:"; cat "$tmp/out"; exit 1; }
         done ;;
    esac
    if [ -n "$(find "$tmp/casa" "$tmp/trabajo" -mindepth 1)" ]; then
      echo "$n $a left files behind:"; find "$tmp/casa" "$tmp/trabajo" -mindepth 1; exit 1
    fi
  done
done

# A wrong option: status 2, the reason in Spanish and the usage on standard
# error, nothing on standard output.
for caso in "brinvel-selector --no-existe|opción desconocida: --no-existe" \
            "brinvel-selector --padre|falta el valor de --padre" \
            "brinvel-selector --padre=x|ventana no válida: x" \
            "brinvel-relevo --silencioso=1|--silencioso no lleva valor" \
            "brinvel-relevo -x|opción desconocida: -x" \
            "brinvel-relevo --escuchar|falta el valor de --escuchar" \
            "brinvel-directorio --puerto=x|valor no válido de --puerto: x" \
            "brinvel-directorio sobra|argumento de más: sobra"; do
  orden=${caso%%|*} motivo=${caso#*|}
  n=${orden%% *}
  for e in "${ejecutables[@]}"; do [ "$(basename "$e")" = "$n" ] && exe=$e; done
  set +e
  # shellcheck disable=SC2086
  (cd "$tmp/trabajo" && "${limpio[@]}" "$exe" ${orden#* } >"$tmp/out" 2>"$tmp/err")
  rc=$?
  set -e
  [ "$rc" = 2 ] && [ ! -s "$tmp/out" ] && grep -qF -- "$n: $motivo" "$tmp/err" && grep -q "^Uso: $n" "$tmp/err" ||
    { echo "$orden: status $rc"; cat "$tmp/out" "$tmp/err"; exit 1; }
done

# The servers with "--opcion=valor" (a port and an address with brackets).
bash "$raiz/servidores/certificado.sh" "$tmp/cert" >/dev/null
"$relevo" --certificado="$tmp/cert/servidor.pem" --llave="$tmp/cert/servidor.key" \
  --escuchar=[::1]:0 --stun=0 --stun2=0 2>"$tmp/relevo.log" &
hijos+=($!)
"$directorio" --certificado="$tmp/cert/servidor.pem" --llave="$tmp/cert/servidor.key" \
  --direccion=127.0.0.1 --puerto=0 --base="$tmp/d.sqlite" >"$tmp/dir.out" 2>"$tmp/dir.log" &
hijos+=($!)
for _ in $(seq 600); do
  grep -q "escuchando en" "$tmp/relevo.log" && grep -q "escuchando en" "$tmp/dir.out" && break
  for p in "${hijos[@]}"; do kill -0 "$p" 2>/dev/null || break 2; done
  sleep 0.05
done
grep -q "escuchando en \[::1\]:" "$tmp/relevo.log" || { echo "relay with --escuchar=[::1]:0:"; cat "$tmp/relevo.log"; exit 1; }
grep -q "escuchando en https://127.0.0.1:" "$tmp/dir.out" || { echo "directory with --puerto=0:"; cat "$tmp/dir.out" "$tmp/dir.log"; exit 1; }
echo ok
