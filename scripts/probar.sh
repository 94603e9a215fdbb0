#!/usr/bin/env bash
# Sets up, builds and runs every test (under a virtual X display).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
bash "$raiz/scripts/preparar.sh" --pruebas
# In CI unformatted code and a compiler warning fail the build.
avisos_son_errores=OFF
if [ "${CI:-}" = true ]; then
  avisos_son_errores=ON
  bash "$raiz/scripts/formato.sh"
fi
cmake -S "$raiz" -B "$raiz/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINVEL_PRUEBAS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="$avisos_son_errores"
# As many jobs as the cores this process may use (nproc honours taskset).
nucleos=$(nproc)
cmake --build "$raiz/build" -j "$nucleos"
cd "$raiz/build"
# -noreset: tests connect and leave all the time; a server that resets when
# its last client leaves drops whoever connects during the reset.
xvfb-run -a -s "-screen 0 1440x900x24 -noreset" ctest --output-on-failure -j"$nucleos" --timeout 600
