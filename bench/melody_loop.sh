# Sourced by the live benchmarks: starts a private PulseAudio daemon whose virtual microphone
# plays the three melodies in a loop, exports PULSE_SERVER, and cleans up on exit.
# Sets: repo, shared, work (a temporary folder removed at exit).
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=$(cd "$repo/../shared" && pwd)
work=$(mktemp -d)
fixture="$repo/tests/platform/pulse-fixture.sh"
player=
cleanup() {
  if [ -n "$player" ]; then
    pkill -P "$player" 2>/dev/null || true
    kill "$player" 2>/dev/null || true
  fi
  "$fixture" stop "$work/pulse" >/dev/null || true
  rm -rf "$work"
}
"$fixture" start "$work/pulse" >/dev/null
export PULSE_SERVER="unix:$work/pulse/native"
trap cleanup EXIT
sox "$shared"/testdata/melodies/{flute,voice_oohs,choir_aahs}.wav "$work/loop.wav"
(while true; do paplay -d lrk_mic_feed "$work/loop.wav" || break; done) &
player=$!
