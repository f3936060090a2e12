#!/bin/sh
# Writes the manual page OUT (and OUT.gz) with help2man from the program's own --help and
# --version, the --help of every tool that --help lists, and the hand-written sections in
# INCLUDE (the window, the keys, the settings file; a line @TOOLS@ takes the tools' sections).
# Nothing here repeats an option, so the page cannot drift from the program.
# Usage: make_manual.sh PROGRAM INCLUDE HELP_TO_ROFF.awk OUT
set -eu
program=$1
include=$2
converter=$3
out=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tools are the indented words under the "Tools" heading of the program's --help.
tools=$("$program" --help | awk '/^Tools/ { listed = 1; next } listed && /^  [a-z]/ { print $1 } /^$/ { listed = 0 }')
[ -n "$tools" ] || { echo "make_manual.sh: no tools found in '$program --help'" >&2; exit 1; }

# Each tool's section goes where the include file says @TOOLS@.
for tool in $tools; do
  "$program" "$tool" --help | awk -f "$converter"
done >"$work/tools.roff"
awk -v tools="$work/tools.roff" '
  $0 == "@TOOLS@" { while ((getline line < tools) > 0) print line; next }
  { print }' "$include" >"$work/include.h2m"

# "larkline 0.2.0 (pitch model: ...)" -> the page's footer "Larkline 0.2.0".
version=$("$program" --version | awk '{ print $2 }')
help2man --no-info --section=1 --manual="User Commands" --source="Larkline $version" \
  --name="show a singer's pitch live" --include="$work/include.h2m" --output="$work/page.1" "$program"
gzip -9n -c "$work/page.1" >"$work/page.1.gz"
mv "$work/page.1" "$out"
mv "$work/page.1.gz" "$out.gz"
