# Sourced by the scripts that run the program on a virtual screen.
# start_xvfb N: starts Xvfb on the first free display from N on and exports DISPLAY.
# On exit it stops the X server, and the program whose pid is in $client if any.
client=
xvfb=

stop_xvfb() {
  [ -n "$client" ] && kill "$client" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}

start_xvfb() {
  local display=$1
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  export DISPLAY=":$display"
  Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap stop_xvfb EXIT
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}
