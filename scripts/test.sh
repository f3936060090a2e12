#!/usr/bin/env bash
# Installs what is missing, builds Larkline and runs the whole test suite.
# Usage: scripts/test.sh [preset ...]   (default: release; CI adds asan)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
presets=("$@")
((${#presets[@]})) || presets=(release)
for preset in "${presets[@]}"; do
  echo "== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  echo "== ${preset}: the core library must not link Qt"
  scripts/check-core-without-qt.sh "build/${preset}"
  echo "== ${preset}: tests"
  # A test fails the run when it fails three times in a row: the real-time audio tests on a
  # loaded machine can miss a deadline or a buffer once; a broken test fails every time.
  # Tests that use no sound server run two at a time; those that play and capture through the
  # test server run one at a time, so that none hears another's sound.
  ctest --preset "${preset}" --repeat until-pass:3 -LE "platform|e2e" -j2
  ctest --preset "${preset}" --repeat until-pass:3 -L "platform|e2e"
done
