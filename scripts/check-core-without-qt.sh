#!/usr/bin/env bash
# Fails when the pure core library references any Qt symbol or header.
set -euo pipefail
build_dir=${1:?build folder}
lib="${build_dir}/src/core/liblarkline_core.a"
[ -f "$lib" ] || { echo "missing $lib" >&2; exit 1; }
if nm -C "$lib" 2>/dev/null | grep -q -E '\bQ[A-Z][A-Za-z]+::|qt_'; then
  echo "the core library references Qt:" >&2
  nm -C "$lib" | grep -E '\bQ[A-Z][A-Za-z]+::|qt_' | head >&2
  exit 1
fi
if grep -rl -E '#include <Q' src/core >/dev/null; then
  echo "the core sources include Qt headers:" >&2
  grep -rl -E '#include <Q' src/core >&2
  exit 1
fi
echo "core: no Qt"
