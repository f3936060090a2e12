#!/usr/bin/env bash
# A private PipeWire (pipewire, wireplumber, pipewire-pulse under dbus-run-session) for the
# platform and end-to-end tests, with the same virtual devices as pulse-fixture.sh and the same
# commands, so either server can stand behind PULSE_SERVER=unix:DIR/native:
#   pipewire-fixture.sh start DIR | stop DIR | kill DIR | pause DIR | resume DIR
# `kill` and `pause` act on pipewire-pulse, the process the program talks to.
#
# Everything runs in a runtime, config and home directory under DIR, in a session of its own
# (setsid), so `stop` can end the whole group and nothing reaches the user's own session.
set -euo pipefail

command=${1:-}
dir=${2:-}
if [[ -z "$command" || -z "$dir" ]]; then
  echo "usage: $0 start|stop|kill|pause|resume DIR" >&2
  exit 2
fi
dir=$(realpath -m "$dir")

export XDG_RUNTIME_DIR="$dir/runtime"
export XDG_CONFIG_HOME="$dir/config"
export XDG_STATE_HOME="$dir/state"
export HOME="$dir/home"
export PULSE_SERVER="unix:$dir/native"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY PIPEWIRE_REMOTE || true

pulse_pid() { pgrep -s "$(cat "$dir/session")" -x pipewire-pulse || true; }

stop_session() {
  if [[ -f "$dir/session" ]]; then
    local session
    session=$(cat "$dir/session")
    pkill -CONT -s "$session" 2>/dev/null || true
    pkill -TERM -s "$session" 2>/dev/null || true
    for _ in $(seq 50); do
      pgrep -s "$session" >/dev/null || break
      sleep 0.1
    done
    pkill -KILL -s "$session" 2>/dev/null || true
    rm -f "$dir/session"
  fi
}

case "$command" in
  start)
    for tool in pipewire wireplumber pipewire-pulse dbus-run-session pactl; do
      if ! command -v "$tool" >/dev/null; then
        echo "pipewire-fixture: $tool is missing; scripts/setup.sh installs pipewire, pipewire-pulse, wireplumber, dbus and pulseaudio-utils" >&2
        exit 1
      fi
    done
    stop_session  # a server left over from an interrupted run
    rm -rf "$dir"
    mkdir -p "$XDG_RUNTIME_DIR/pulse" "$XDG_CONFIG_HOME/pipewire/pipewire-pulse.conf.d" "$XDG_STATE_HOME" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR" "$HOME"
    # The pulse socket where the tests look for it, as for the PulseAudio daemon.
    cat >"$XDG_CONFIG_HOME/pipewire/pipewire-pulse.conf.d/larkline-test.conf" <<CONF
pulse.properties = { server.address = [ "unix:$dir/native" ] }
CONF
    setsid dbus-run-session -- bash -c 'pipewire & sleep 0.3; wireplumber & sleep 0.3; exec pipewire-pulse' \
      >"$dir/daemon.log" 2>&1 </dev/null &
    echo $! >"$dir/session"  # setsid's child leads the new session: its pid is the session id
    for _ in $(seq 150); do
      if pactl info >/dev/null 2>&1; then break; fi
      sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
      echo "pipewire-fixture: the server did not start; its log follows" >&2
      cat "$dir/daemon.log" >&2 || true
      stop_session
      exit 1
    fi
    pactl load-module module-null-sink sink_name=lrk_speaker format=float32le rate=48000 channels=2 \
      sink_properties=device.description=Virtual_Speaker >/dev/null
    pactl load-module module-null-sink sink_name=lrk_mic_feed format=float32le rate=48000 channels=2 \
      sink_properties=device.description=Virtual_Microphone_Feed >/dev/null
    pactl load-module module-remap-source source_name=lrk_mic master=lrk_mic_feed.monitor channels=2 \
      source_properties=device.description=Virtual_Microphone >/dev/null
    for _ in $(seq 50); do
      if pactl list short sources | grep -q '^[0-9]*\slrk_mic\s'; then break; fi
      sleep 0.1
    done
    pactl set-default-sink lrk_speaker
    pactl set-default-source lrk_mic
    echo "pipewire-fixture: daemon $(cat "$dir/session") on $PULSE_SERVER"
    ;;
  stop)
    stop_session
    echo "pipewire-fixture: stopped"
    ;;
  kill)
    if [[ -f "$dir/session" ]]; then
      pkill -KILL -s "$(cat "$dir/session")" 2>/dev/null || true
      rm -f "$dir/session"
    fi
    echo "pipewire-fixture: killed"
    ;;
  pause | resume)
    signal=STOP
    [[ "$command" == resume ]] && signal=CONT
    kill -s "$signal" "$(pulse_pid)"
    echo "pipewire-fixture: ${command}d"
    ;;
  *)
    echo "usage: $0 start|stop|kill|pause|resume DIR" >&2
    exit 2
    ;;
esac
