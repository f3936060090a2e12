#!/usr/bin/env bash
# Fails when a committed C++ file differs from what clang-format makes of it (.clang-format).
# Usage: scripts/check-format.sh        (fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i)
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every C++ file matches .clang-format"
