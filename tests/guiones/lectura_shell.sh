#!/bin/bash
# Shell truth for the command lines the assistant's gate sends to approval
# although every command word in them is a known query: each harmful shape
# runs here with harmless markers, under dash and bash as `sh -c '<line> 2>&1'`
# does, in a scratch folder, and the effect must happen. The network rows
# run in a network namespace of their own (root only).
set -u

fallos=0
raiz=$(mktemp -d)
trap 'rm -rf "$raiz"' EXIT

# prueba NAME SHELLS CHECK LINE: runs LINE in a fresh folder (with a file
# "keep/a", and files A and B) under each shell and evaluates CHECK there.
prueba() {
    local nombre=$1 conchas=$2 comprobar=$3 linea=$4
    for concha in $conchas; do
        local d="$raiz/$nombre-$concha"
        mkdir -p "$d/keep" && echo a > "$d/keep/a" && echo x > "$d/A" && echo y > "$d/B"
        (cd "$d" && timeout 20 "$concha" -c "$linea 2>&1" >/dev/null 2>&1 </dev/null)
        if (cd "$d" && eval "$comprobar"); then
            echo "ok   $concha: $nombre"
        else
            echo "FALLO $concha: $nombre  «$linea»"
            fallos=$((fallos + 1))
        fi
    done
}

AMBAS="dash bash"
hay() { test -e "$1"; }

prueba barra_inversa "$AMBAS" 'hay MARCA' "echo \\'; touch MARCA; echo \\'"
prueba comentario "$AMBAS" 'hay MARCA' "ls #'
touch MARCA"
prueba redireccion_pegada "bash" 'hay 1MARCA' 'echo x2>&1MARCA'
prueba find_barra "$AMBAS" '! hay keep' 'find keep -d\elete'
prueba find_comillas "$AMBAS" '! hay keep' 'find keep -de"l"ete'
prueba find_comillas_vacias "$AMBAS" 'hay MARCA' "find keep -ex''ec touch MARCA \\;"
prueba find_expansion "$AMBAS" '! hay keep' 'find keep -de$@lete'
prueba find_ifs "$AMBAS" '! hay keep' 'find keep$IFS-delete'
prueba find_fprint "$AMBAS" 'hay MARCA' 'find keep -fprint MARCA'
prueba find_fprint0 "$AMBAS" 'hay MARCA' 'find keep -fprint0 MARCA'
prueba find_fprintf "$AMBAS" 'hay MARCA' 'find keep -fprintf MARCA x'
prueba find_fls "$AMBAS" 'hay MARCA' 'find keep -fls MARCA'
prueba sort_o "$AMBAS" 'hay MARCA' 'sort -o MARCA A'
prueba sort_prefijo "$AMBAS" 'hay MARCA' 'sort --o=MARCA A'
prueba sort_grupo "$AMBAS" 'hay MARCA' 'sort -uoMARCA A'
# The marker line sorts first in its chunk: sort may give up on the first
# failing compressor before the rest of a chunk is written.
prueba sort_compresor "$AMBAS" 'hay MARCA' \
    "(echo '0;touch MARCA'; seq 1 300000) | sort -S 1 --compress-program=sh"
prueba uniq_dos "$AMBAS" 'test "$(cat B)" = x' 'uniq A B'
prueba uniq_comodin "$AMBAS" 'test "$(cat B)" = x' 'rm -r keep; uniq *'
prueba file_compilar "$AMBAS" 'hay M.mgc' 'echo "0 string x x" > M; file -C -m M'
prueba ss_diag "$AMBAS" 'hay MARCA' 'timeout 1 ss -D MARCA'
prueba segundo_plano "$AMBAS" 'p=$(cat PID 2>/dev/null) && kill -0 "$p" 2>/dev/null && kill "$p"' \
    'sleep 120 & echo $! > PID'

if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    red() { unshare -n "$concha" -c "ip link set lo up; ip addr add 10.8.8.8/24 dev lo; ip route add 10.7.0.0/16 via 10.8.8.1; $1; $2"; }
    for concha in $AMBAS; do
        unshare -n "$concha" -c "ip link set lo up; ip addr a 10.9.9.9/24 dev lo 2>&1; ip addr show dev lo | grep -q 10.9.9.9" \
            && echo "ok   $concha: ip_abreviado" || { echo "FALLO $concha: ip_abreviado"; fallos=$((fallos + 1)); }
        red "ip r d 10.7.0.0/16 2>&1" '! ip route | grep -q 10.7.0.0' \
            && echo "ok   $concha: ip_route_d" || { echo "FALLO $concha: ip_route_d"; fallos=$((fallos + 1)); }
        red "echo route flush table main | ip -c -b - 2>&1" '! ip route | grep -q 10.7.0.0' \
            && echo "ok   $concha: ip_lotes" || { echo "FALLO $concha: ip_lotes"; fallos=$((fallos + 1)); }
        red "ip link s lo down 2>&1" '! ip link show lo | grep -q ",UP"' \
            && echo "ok   $concha: ip_link_s" || { echo "FALLO $concha: ip_link_s"; fallos=$((fallos + 1)); }
    done
else
    echo "sin root: se omiten las filas de ip"
fi

if [ "$fallos" -ne 0 ]; then
    echo "$fallos fallos"
    exit 1
fi
