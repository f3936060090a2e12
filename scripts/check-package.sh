#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user's machine meets it: lintian, the
# AppStream and desktop-entry validators and the manual page on its files; then installs it
# with apt-get, runs the installed program (version, help, an analysis, the window
# offscreen), checks that every library it loads comes from a package it depends on, and
# purges it again, with whatever the install pulled in, so the machine is left as it was.
# Usage: scripts/check-package.sh [build folder]   (default build/release; root for apt-get)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shared=${LARKLINE_SHARED_DIR:-../shared}
melody="$shared/testdata/melodies/flute.wav"

fail() {
  echo "check-package: $*" >&2
  exit 1
}
# A heading with the seconds since the start, so slow steps show.
step() { echo "== [${SECONDS}s] $*"; }

step "package: build"
cmake --build "$build" --target package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/larkline_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package at $deb"
dpkg-deb --info "$deb"

work=$(mktemp -d)
installed_before="$work/installed-before"
we_installed=0
cleanup() {
  # Only a package this run installed is purged, never one that was here before.
  if ((we_installed)) && dpkg-query -W -f='${Status}' larkline 2>/dev/null | grep -q 'installed'; then
    step "package: purge"
    apt-get purge -y -q larkline >/dev/null
  fi
  # Whatever the install pulled in goes too.
  if ((we_installed)) && [ -s "$installed_before" ]; then
    local added
    added=$(comm -13 "$installed_before" <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort))
    if [ -n "$added" ]; then
      echo "check-package: purging what the install added: $added"
      # shellcheck disable=SC2086
      apt-get purge -y -q $added >/dev/null
    fi
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "package: lintian"
lintian --fail-on error --tag-display-limit 0 --display-level '>=warning' "$deb" | tee "$work/lintian.txt"
echo "lintian: $(grep -c '^E:' "$work/lintian.txt" || true) errors, $(grep -c '^W:' "$work/lintian.txt" || true) warnings"

step "package: its files"
dpkg-deb --contents "$deb" >"$work/contents.txt"
expected=(
  ./usr/bin/larkline
  ./usr/share/applications/com.larkline.app.desktop
  ./usr/share/metainfo/com.larkline.app.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/com.larkline.app.svg
  ./usr/share/icons/hicolor/256x256/apps/com.larkline.app.png
  ./usr/share/man/man1/larkline.1.gz
  ./usr/share/bash-completion/completions/larkline
  ./usr/share/doc/larkline/copyright
  ./usr/share/doc/larkline/changelog.gz
)
for path in "${expected[@]}"; do
  grep -q " $path\$" "$work/contents.txt" || fail "the package lacks $path"
done
dpkg-deb --extract "$deb" "$work/root"
kind=$(file "$work/root/usr/bin/larkline")
echo "$kind"
[[ $kind == *", stripped"* ]] || fail "the program is not stripped"
grep -q 'swift-f0' "$work/root/usr/share/doc/larkline/copyright" || fail "the copyright file lacks the model's notice"

step "package: AppStream metainfo"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.larkline.app.metainfo.xml"
step "package: desktop entry"
desktop-file-validate "$work/root/usr/share/applications/com.larkline.app.desktop"
step "package: manual page"
man_warnings=$(MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/larkline.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the manual page renders with warnings: $man_warnings"

step "package: install"
if dpkg-query -W -f='${Status}' larkline 2>/dev/null | grep -q 'installed'; then
  fail "larkline is already installed here; this check would replace it"
fi
dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort >"$installed_before"
we_installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$(realpath "$deb")"

# The installed program runs with a settings folder of its own, so no user's is touched.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 0700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"

step "installed: larkline --version"
reported=$(/usr/bin/larkline --version)
echo "$reported"
[ "$reported" = "larkline $version (pitch model: swift-f0)" ] || fail "unexpected --version: $reported"

step "installed: larkline --help"
/usr/bin/larkline --help | tee "$work/help.txt"
grep -q -- '--version' "$work/help.txt" || fail "--help does not list --version"

step "installed: larkline analyze $(basename "$melody")"
/usr/bin/larkline analyze "$melody" --csv "$work/melody.csv"
frames=$(awk 'END { print NR - 1 }' "$work/melody.csv")
voiced=$(awk -F, 'NR > 1 && $4 == 1' "$work/melody.csv" | wc -l)
echo "analyze: $frames frames, $voiced voiced"
((frames > 0 && voiced > 0)) || fail "the installed program found no voiced frame in $melody"

step "installed: the window, offscreen, for two seconds"
QT_QPA_PLATFORM=offscreen /usr/bin/larkline >"$work/window.log" 2>&1 &
window=$!
sleep 2
if ! kill -0 "$window" 2>/dev/null; then
  status=0
  wait "$window" || status=$?
  cat "$work/window.log"
  fail "the window exited by itself with status $status"
fi
# What it loaded by then, Qt's plugins included (ldd cannot see those).
awk '$6 ~ /\.so/ { print $6 }' "/proc/$window/maps" | sort -u >"$work/loaded.txt"
kill "$window"
wait "$window" || true
cat "$work/window.log"
grep -q '/platforms/libqoffscreen\.so$' "$work/loaded.txt" || fail "the window did not load Qt's offscreen platform plugin"
echo "window: still running after 2 s with $(wc -l <"$work/loaded.txt") shared objects loaded; Qt plugins:"
grep '/plugins/' "$work/loaded.txt" || true

step "installed: every library it loads (ldd, and the window's own) comes from a package it depends on"
# The names of the packages Depends lists (alternatives included, versions dropped).
dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | sed '/^$/d' | sort -u >"$work/depends.txt"
echo "Depends: $(paste -sd' ' "$work/depends.txt")"

# Every installed package reachable through the dependencies of those names: one query for
# all packages, the walk in awk.
dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Depends}, ${Pre-Depends}\n' |
  awk -F'|' '$1 ~ /^ii/ { print $2 "|" $3 }' >"$work/all-depends.txt"
awk -F'|' -v start="$work/depends.txt" '
  function names(list, out,    n, parts, i, name) {
    n = split(list, parts, /[,|]/)
    for (i = 1; i <= n; i++) {
      name = parts[i]
      sub(/\(.*\)/, "", name); sub(/:any/, "", name); gsub(/ /, "", name)
      if (name != "") out[name] = 1
    }
  }
  { depends[$1] = $2 }
  END {
    while ((getline name < start) > 0) { reached[name] = 1; queue[++tail] = name }
    for (head = 1; head <= tail; head++) {
      delete found
      names(depends[queue[head]], found)
      for (name in found) if (!(name in reached)) { reached[name] = 1; queue[++tail] = name }
    }
    for (name in reached) print name
  }' "$work/all-depends.txt" | sort >"$work/closure.txt"

ldd /usr/bin/larkline | tee "$work/ldd.txt"
! grep -q 'not found' "$work/ldd.txt" || fail "a library of the installed program is not found"
needed=$(objdump -p /usr/bin/larkline | awk '$1 == "NEEDED" { print $2 }')
# "soname path" for each library ldd resolved to a file, and "file-name path" for each that
# the running window had mapped.
{
  awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }' "$work/ldd.txt"
  while read -r path; do echo "$(basename "$path") $path"; done <"$work/loaded.txt"
} | sort -u -k2,2 >"$work/libraries.txt"
# Which package ships each library: dpkg knows a file under the path it shipped it at, which
# may be the /usr or the / twin of what ldd says, or the file a symbolic link points at.
while read -r _ path; do
  real=$(realpath "$path")
  for candidate in "$path" "$real"; do
    echo "${candidate#/usr}"
    echo "/usr${candidate#/usr}"
  done
done <"$work/libraries.txt" | sort -u >"$work/candidates.txt"
xargs dpkg-query --search <"$work/candidates.txt" 2>/dev/null | grep -v '^diversion' >"$work/owners.txt" || true

problems=0
while read -r name path; do
  real=$(realpath "$path")
  package=$(awk -F': ' -v a="${path#/usr}" -v b="${real#/usr}" '
    { file = $2; sub(/^\/usr/, "", file) }
    file == a || file == b { split($1, owners, /[:,]/); print owners[1]; exit }' "$work/owners.txt")
  if [ -z "$package" ]; then
    echo "  $name: $path belongs to no package"
    problems=$((problems + 1))
  elif grep -qx "$name" <<<"$needed"; then
    # Linked directly: Depends must name its package.
    grep -qx "$package" "$work/depends.txt" || {
      echo "  $name ($package) is linked directly but Depends does not name $package"
      problems=$((problems + 1))
    }
  else
    grep -qx "$package" "$work/closure.txt" || {
      echo "  $name ($package) is not reached through Depends"
      problems=$((problems + 1))
    }
  fi
done <"$work/libraries.txt"
((problems == 0)) || fail "$problems libraries not covered by Depends"
echo "libraries: $(wc -l <"$work/libraries.txt") (ldd and the window's), $(wc -l <<<"$needed") linked directly, all from packages in Depends or their dependencies"

echo "check-package: all package checks passed in ${SECONDS}s"
