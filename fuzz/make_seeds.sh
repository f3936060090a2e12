#!/usr/bin/env bash
# Writes a seed corpus for fuzz_model_loader into $2: the model $1, cuts of it, and copies with
# a few bytes changed. Usage: fuzz/make_seeds.sh MODEL.onnx OUT_DIR
set -euo pipefail
model="$1"; out="$2"
mkdir -p "$out"
cp "$model" "$out/model"
size=$(stat -c %s "$model")
for cut in 1 2 16 64 256 1024 4096 65536 200000 $((size / 2)) $((size - 4096)) $((size - 100)) $((size - 1)); do
  head -c "$cut" "$model" > "$out/cut_$cut"
done
# Graph structure sits at the end of the file (after the weights): flip bytes there.
for i in 1 2 3 4 5 6 7 8; do
  cp "$model" "$out/flip_$i"
  offset=$(( size - i * 997 ))
  printf '\xff' | dd of="$out/flip_$i" bs=1 seek="$offset" conv=notrunc status=none
done
