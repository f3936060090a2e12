#!/usr/bin/env bash
# The window as screen readers see it: a private session bus with the accessibility bus on
# it, the window on a virtual X display with its AT-SPI bridge on, and a small AT-SPI client
# that reads the tree and presses Start. Sound comes from the test PulseAudio daemon
# (PULSE_SERVER), so Start succeeds and Stop takes its place.
#
# Usage: atspi_window.sh LARKLINE CLIENT LANG   (LANG: en or ja)
set -euo pipefail

larkline=$1
client=$2
lang=$3
launcher=/usr/libexec/at-spi-bus-launcher
# Debian's python, which has the python3-pyatspi package (a python of one's own may not).
export python=/usr/bin/python3
for tool in dbus-run-session Xvfb "$python" "$launcher"; do
  if ! command -v "$tool" >/dev/null; then
    echo "atspi_window: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
"$python" -c 'import pyatspi' || { echo "atspi_window: python3-pyatspi is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The language setting decides the names the client looks for.
mkdir -p "$work/config/Larkline"
printf '[General]\nlrk.lang=%s\n' "$lang" >"$work/config/Larkline/Larkline.ini"
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
export QT_ACCESSIBILITY=1
unset NO_AT_BRIDGE || true

# Inside the private bus: the accessibility bus, the window, the client.
exec dbus-run-session -- bash -c '
  set -u
  "$0" --launch-immediately >/dev/null 2>&1 &
  launcher_pid=$!
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1 && break
    sleep 0.1
  done
  # The X server picks a free display itself (-displayfd): several test stages run side by
  # side, and two "xvfb-run -a" started together can pick one display, so one window meets the
  # other server with the wrong cookie.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$XDG_RUNTIME_DIR/display" \
    >"$XDG_RUNTIME_DIR/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$XDG_RUNTIME_DIR/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$XDG_RUNTIME_DIR/display" ]; then
    echo "atspi_window: the virtual display did not start" >&2
    cat "$XDG_RUNTIME_DIR/xvfb.log" >&2
    kill $xvfb_pid $launcher_pid 2>/dev/null
    exit 1
  fi
  export DISPLAY=":$(cat "$XDG_RUNTIME_DIR/display")"
  "$1" >"$XDG_RUNTIME_DIR/window.log" 2>&1 &
  window=$!
  "$python" "$2" Larkline "$3"
  status=$?
  kill $window 2>/dev/null; wait $window 2>/dev/null
  if [ $status -ne 0 ]; then echo --- window log; cat "$XDG_RUNTIME_DIR/window.log"; fi
  kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
  kill $launcher_pid 2>/dev/null
  exit $status
' "$launcher" "$larkline" "$client" "$lang"
