#!/usr/bin/env bash
# Checks that every block of #include lines is sorted as .clang-format sorts
# it, and nothing else of the format. Prints each block out of order (what is
# written, then what clang-format would write) and fails if there is one.
#   formato.sh [file...]    (default: the repository's C and C++ files)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cd "$raiz"
command -v clang-format >/dev/null || { echo "formato.sh: falta clang-format (apt-get install clang-format)" >&2; exit 2; }

# Runs of consecutive #include lines, one block each, blank-line separated.
bloques() {
    awk '/^[ \t]*#[ \t]*include[ \t]/ { print; dentro = 1; next }
         dentro { print ""; dentro = 0 }' "$1"
}

if [ $# -gt 0 ]; then
    archivos=("$@")
else
    mapfile -t archivos < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h')
fi

mal=0
for f in "${archivos[@]}"; do
    escrito=$(bloques "$f")
    [ -n "$escrito" ] || continue
    ordenado=$(clang-format --style=file --assume-filename="$f" <<<"$escrito")
    if [ "$escrito" != "$ordenado" ]; then
        echo "$f: #include fuera de orden"
        diff <(echo "$escrito") <(echo "$ordenado") | sed 's/^/    /' || true
        mal=$((mal + 1))
    fi
done
if [ "$mal" -gt 0 ]; then
    echo "formato.sh: $mal archivo(s) con #include fuera de orden" >&2
    exit 1
fi
