#!/usr/bin/env bash
# A private PulseAudio daemon for the platform tests, with virtual devices:
#   lrk_speaker   null sink, the default output ("Virtual Speaker"); its monitor is what plays
#   lrk_mic_feed  null sink into which tests play what the microphone should hear
#   lrk_mic       the feed's monitor remapped into an ordinary source, the default input
#                 ("Virtual Microphone")
#
# Usage: pulse-fixture.sh start DIR | stop DIR | kill DIR | pause DIR | resume DIR
#   Clients reach it with PULSE_SERVER=unix:DIR/native. `kill` ends the daemon at once (SIGKILL),
#   as a crashing server would, leaving its socket behind; `start` brings a fresh one back.
#   `pause` stops it (SIGSTOP), a stalled server that keeps its connections; `resume` goes on.
#
# Running as root (containers, CI): pulseaudio refuses root only in its per-user mode's
# defaults, and warns "not intended to be run as root". What makes it work is a runtime and
# home directory of its own (XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH, HOME under DIR, mode 0700),
# no D-Bus, no realtime or high priority, no default script (-n) and an anonymous native socket,
# so no cookie is needed. --system is not used: it would need the pulse user and a system-wide
# socket.
set -euo pipefail

# LARKLINE_TEST_SERVER=pipewire puts PipeWire behind the same socket and devices instead.
if [[ "${LARKLINE_TEST_SERVER:-pulseaudio}" == pipewire ]]; then
  exec "$(dirname "$0")/pipewire-fixture.sh" "$@"
fi

command=${1:-}
dir=${2:-}
if [[ -z "$command" || -z "$dir" ]]; then
  echo "usage: $0 start|stop|kill|pause|resume DIR" >&2
  exit 2
fi

export XDG_RUNTIME_DIR="$dir/runtime"
export PULSE_RUNTIME_PATH="$dir/runtime/pulse"
export HOME="$dir/home"
export PULSE_SERVER="unix:$dir/native"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY || true

stop_daemon() {
  if [[ -f "$dir/pid" ]]; then
    local pid
    pid=$(cat "$dir/pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      kill -CONT "$pid" 2>/dev/null || true  # a paused daemon acts on the TERM only once resumed
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/pid"
  fi
}

case "$command" in
  start)
    if ! command -v pulseaudio >/dev/null; then
      echo "pulse-fixture: the pulseaudio binary is missing; install the Debian package 'pulseaudio' (scripts/setup.sh does)" >&2
      exit 1
    fi
    if ! command -v pactl >/dev/null; then
      echo "pulse-fixture: pactl is missing; install the Debian package 'pulseaudio-utils'" >&2
      exit 1
    fi
    stop_daemon  # a daemon left over from an interrupted run
    rm -rf "$dir"
    mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH" "$HOME"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --realtime=no --high-priority=no \
      --use-pid-file=no --disallow-exit=no --log-target=stderr --log-level=notice \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
      --load="module-null-sink sink_name=lrk_speaker format=float32le rate=48000 channels=2 sink_properties=device.description=Virtual_Speaker" \
      --load="module-null-sink sink_name=lrk_mic_feed format=float32le rate=48000 channels=2 sink_properties=device.description=Virtual_Microphone_Feed" \
      --load="module-remap-source source_name=lrk_mic master=lrk_mic_feed.monitor channels=2 source_properties=device.description=Virtual_Microphone" \
      >"$dir/daemon.log" 2>&1 </dev/null &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
      if pactl info >/dev/null 2>&1; then
        pactl set-default-sink lrk_speaker
        pactl set-default-source lrk_mic
        echo "pulse-fixture: daemon $(cat "$dir/pid") on $PULSE_SERVER"
        exit 0
      fi
      if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then break; fi
      sleep 0.1
    done
    echo "pulse-fixture: the daemon did not start; its log follows" >&2
    cat "$dir/daemon.log" >&2 || true
    stop_daemon
    exit 1
    ;;
  stop)
    stop_daemon
    echo "pulse-fixture: stopped"
    ;;
  kill)
    if [[ -f "$dir/pid" ]]; then
      pid=$(cat "$dir/pid")
      kill -9 "$pid" 2>/dev/null || true
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      rm -f "$dir/pid"
    fi
    echo "pulse-fixture: killed"
    ;;
  pause | resume)
    signal=STOP
    [[ "$command" == resume ]] && signal=CONT
    kill -s "$signal" "$(cat "$dir/pid")"
    echo "pulse-fixture: ${command}d"
    ;;
  *)
    echo "usage: $0 start|stop|kill|pause|resume DIR" >&2
    exit 2
    ;;
esac
