# Sourced by the measuring and screenshot scripts: starts Xvfb on a free display of the given
# size, exports DISPLAY, and stops it when the calling script exits.
#   start_virtual_display 1280x800
start_virtual_display() {
  local number
  for number in $(shuf -i 100-400 -n 20); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  Xvfb ":$number" -screen 0 "${1:-1280x800}x24" -nolisten tcp >/dev/null 2>&1 &
  virtual_display_pid=$!
  trap 'kill $virtual_display_pid 2>/dev/null || true' EXIT
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
  local tries
  for tries in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$number" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  return 1
}
