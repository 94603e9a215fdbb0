#!/usr/bin/env bash
# Checks that the repository's C and C++ files are formatted as .clang-format
# says (Debian 12's clang-format 14), printing what it would change; with
# --arreglar, formats them in place instead.
#   formato.sh [--arreglar] [file...]    (default: every tracked C/C++ file)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cd "$raiz"
command -v clang-format >/dev/null || { echo "formato.sh: falta clang-format (apt-get install clang-format)" >&2; exit 2; }

arreglar=false
if [ "${1:-}" = --arreglar ]; then arreglar=true; shift; fi
if [ $# -gt 0 ]; then
    archivos=("$@")
else
    mapfile -t archivos < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h')
fi

if $arreglar; then
    printf '%s\0' "${archivos[@]}" | xargs -0 -n 50 clang-format -i --style=file
    exit 0
fi

mal=0
for f in "${archivos[@]}"; do
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
        echo "$f: sin formato"
        clang-format --style=file "$f" | diff -u "$f" - | sed -n '3,40p' | sed 's/^/    /' || true
        mal=$((mal + 1))
    fi
done
if [ "$mal" -gt 0 ]; then
    echo "formato.sh: $mal archivo(s) sin formato; bash scripts/formato.sh --arreglar los formatea" >&2
    exit 1
fi
