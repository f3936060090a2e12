#!/usr/bin/env bash
# Side-by-side speed of ONNX Runtime and our engine on the same inputs, in one run.
# Installs onnxruntime-node from npm into BUILD_DIR/ort-node (never committed, not part of the
# tests), then runs the Node timing and bench_engine one after the other.
# Usage: bench/engine/ort_compare/compare.sh BUILD_DIR [SHARED_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
shared="${2:-$here/../../../../shared}"
ort_dir="$build/ort-node"
version=1.30.0
if [ ! -d "$ort_dir/node_modules/onnxruntime-node" ]; then
  mkdir -p "$ort_dir"
  # --ignore-scripts: its install step only fetches GPU providers from outside the registry; the
  # CPU runtime ships inside the package.
  npm install --prefix "$ort_dir" --no-save --no-audit --no-fund --ignore-scripts "onnxruntime-node@$version" >/dev/null
fi
ORT_NODE_MODULES="$ort_dir/node_modules" node "$here/bench.mjs" "$shared/models/swift-f0.onnx" "$shared"
"$build/bench/engine/bench_engine" --benchmark_filter='BM_Engine(Chunk2048|FiveSeconds)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
