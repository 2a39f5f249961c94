# Sourced by the measuring and screenshot scripts: starts Xvfb on a free display of the given
# size, exports DISPLAY (and sets virtual_display to the same), and stops every display it started
# when the calling script exits. Call it again for another display.
#   start_virtual_display 1280x800
# VIRTUAL_DISPLAYS=140-149 takes the display numbers from that range, in order (for a machine
# shared with others who have ranges of their own); else a free number between 100 and 400.
virtual_display_pids=()

stop_virtual_displays() {
  local pid
  for pid in "${virtual_display_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

start_virtual_display() {
  local candidates number tries
  if [ -n "${VIRTUAL_DISPLAYS:-}" ]; then
    candidates=$(seq "${VIRTUAL_DISPLAYS%-*}" "${VIRTUAL_DISPLAYS#*-}")
  else
    candidates=$(shuf -i 100-400 -n 40)
  fi
  for number in $candidates; do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 "${1:-1280x800}x24" -nolisten tcp >/dev/null 2>&1 &
    virtual_display_pid=$!
    virtual_display_pids+=("$virtual_display_pid")
    trap stop_virtual_displays EXIT
    for tries in $(seq 50); do
      if [ -e "/tmp/.X11-unix/X$number" ]; then
        export DISPLAY=":$number"
        virtual_display=":$number"
        unset WAYLAND_DISPLAY
        return 0
      fi
      kill -0 "$virtual_display_pid" 2>/dev/null || break  # taken meanwhile: try the next
      sleep 0.1
    done
  done
  echo "Xvfb did not start" >&2
  return 1
}
