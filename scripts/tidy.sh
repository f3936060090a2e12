#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over our sources; any finding fails the run.
# Usage: scripts/tidy.sh BUILD_DIR [BASE]
#   BUILD_DIR: a configured build with compile_commands.json (e.g. build/release)
#   BASE:      a commit; only the translation units changed since it are checked, with the
#              sources beside a changed header. Without BASE, or when BASE is not in the
#              history, the whole tree is checked.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?usage: scripts/tidy.sh BUILD_DIR [BASE]}
base=${2:-}
[ -f "${build_dir}/compile_commands.json" ] || { echo "tidy: no compile_commands.json in ${build_dir}" >&2; exit 2; }

# Every source the build compiles, outside generated code.
mapfile -t units < <(python3 - "${build_dir}/compile_commands.json" "$PWD" <<'PY'
import json, os, sys
root = sys.argv[2] + os.sep
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(os.path.join(root, "build")):
        print(os.path.relpath(path, root))
PY
)

if [ -n "${base}" ] && git cat-file -e "${base}^{commit}" 2>/dev/null; then
  mapfile -t changed < <(git diff --name-only --diff-filter=d "${base}" -- '*.cpp' '*.h')
  selected=()
  for unit in "${units[@]}"; do
    for file in "${changed[@]}"; do
      if [ "${unit}" = "${file}" ] || [ "${unit%.cpp}" = "${file%.h}" ]; then
        selected+=("${unit}")
        break
      fi
    done
  done
  echo "tidy: ${#selected[@]} of ${#units[@]} sources changed since ${base:0:12}"
else
  [ -z "${base}" ] || echo "tidy: ${base} is not in the history; checking the whole tree"
  selected=("${units[@]}")
fi
((${#selected[@]})) || { echo "tidy: nothing to check"; exit 0; }

jobs=$(nproc)
printf '%s\n' "${selected[@]}" |
  xargs -P "${jobs}" -n 4 clang-tidy -p "${build_dir}" --quiet --warnings-as-errors='*' 2>/dev/null
echo "tidy: no findings"
