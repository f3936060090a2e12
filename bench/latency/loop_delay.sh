#!/usr/bin/env bash
# The delay from the speaker to the microphone on a PipeWire test server, measured without the
# latency meter: one PipeWire node records the speaker's monitor (left) and the microphone
# (right) in the same graph cycles while clicks play through the speaker, so the delay of each
# click between the channels is exact to the sample and owes nothing to any stream's timing.
#   loop_delay.sh DIR [paplay options]    DIR: a server started by tests/platform/pipewire-fixture.sh
# With a loopback loaded (as the latency tests do), e.g.
#   pactl load-module module-loopback source=lrk_speaker.monitor sink=lrk_mic_feed latency_msec=60
# it prints the loopback's own delay for each click.
set -euo pipefail
dir=$(realpath "${1:?usage: $0 DIR [paplay options]}")
shift
export XDG_RUNTIME_DIR="$dir/runtime" PULSE_SERVER="unix:$dir/native"
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/click_delays.py" write "$work/clicks.wav"
pw-record --target 0 --channels 2 --format s16 -P '{ node.name = lrk_loop_probe }' "$work/both.wav" &
recorder=$!
for _ in $(seq 50); do
  pw-link -i | grep -q '^lrk_loop_probe:input_FL' && break
  sleep 0.05
done
pw-link lrk_speaker:monitor_FL lrk_loop_probe:input_FL
pw-link lrk_mic:capture_FL lrk_loop_probe:input_FR
sleep 0.3
paplay --device=lrk_speaker "$@" "$work/clicks.wav"
sleep 0.5
kill -INT "$recorder"
wait "$recorder" || true
python3 "$here/click_delays.py" read "$work/both.wav"
