#!/usr/bin/env bash
# CPU share, pictures per second and resident memory of the whole window while it monitors,
# against a private PulseAudio daemon whose virtual microphone plays the melodies in a loop.
# The window draws offscreen unless QT_QPA_PLATFORM says otherwise (e.g. xcb under xvfb-run).
#
#   bench/window/window_cpu.sh [path/to/bench_window_session] [seconds] [monitor|stopped|minimised|idle-minimised|hover|review]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
session=${1:-$here/../../build/release/bench/window/bench_window_session}
seconds=${2:-20}
mode=${3:-monitor}
# shellcheck source=../melody_loop.sh
source "$here/../melody_loop.sh"
export XDG_CONFIG_HOME="$work/config"  # settings written by the session stay in the temporary folder
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$session" "$seconds" - "$mode"
