# Sourced by script tests: a private Xvfb for the programs they start.
#
# iniciar_xvfb CARPETA: starts one (no TCP) and waits for it to name its
# display; sets PANTALLA (":N") and XVFB_PID. False when it did not start.
#
# -noreset: a server without it resets when its last client leaves and drops
# whoever connects during the reset. A program starting alone on the display
# (a first connection to look at it, closed, then its window's) is that
# client often enough on a loaded machine.
iniciar_xvfb() {
  local archivo=$1/pantalla fd
  exec {fd}>"$archivo"
  Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  exec {fd}>&-
  # Written once it accepts clients; the number is whole when its line ends.
  for _ in $(seq 1200); do
    [ "$(wc -l <"$archivo")" -ge 1 ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  [ "$(wc -l <"$archivo")" -ge 1 ] || return 1
  PANTALLA=":$(head -n1 "$archivo")"
}
