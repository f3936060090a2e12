#!/usr/bin/env bash
# Installs the Debian packages Larkline builds, runs and tests with.
# Idempotent: when every package is already present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain and test libraries
  build-essential g++ clang cmake ninja-build pkg-config git
  # formatting and static analysis (scripts/check-format.sh, scripts/tidy.sh)
  clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  # user interface
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libgl-dev qcoro-qt6-dev
  fonts-noto-cjk
  # audio
  libpulse-dev pulseaudio pulseaudio-utils
  # the second test server (LARKLINE_TEST_SERVER=pipewire, tests/platform/pipewire-fixture.sh)
  pipewire pipewire-pulse wireplumber
  # pitch engine: the model file is read with the ONNX protobuf definitions
  libonnx-dev libprotobuf-dev protobuf-compiler libhwy-dev
  # files and data
  libsndfile1-dev libsoxr-dev nlohmann-json3-dev
  # the in-process echo canceller (speexdsp); the other candidate, for bench/echo only
  libspeexdsp-dev libwebrtc-audio-processing-dev
  # the command-line tools' option parser (header-only)
  libcli11-dev
  # screenshots and measurements in tests; checking the installed desktop entry
  xvfb xauth sox desktop-file-utils
  # reading the window as screen readers do (AT-SPI)
  dbus at-spi2-core python3-pyatspi
  # the Debian package: manual page, package build (dpkg-shlibdeps, file) and its checks
  help2man gzip dpkg-dev file lintian appstream man-db binutils
  # the decimal-comma locales the number formatting is tested under
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# Locales whose decimal separator is a comma: the tests show that numbers keep their dot.
test_locales=(de_DE.UTF-8 fr_FR.UTF-8)
available="$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
to_generate=()
for l in "${test_locales[@]}"; do
  wanted="$(echo "$l" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
  if ! grep -qx "$wanted" <<<"$available"; then to_generate+=("$l"); fi
done
if ((${#to_generate[@]})); then
  echo "setup: generating locales ${to_generate[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  for l in "${to_generate[@]}"; do
    # Uncomment the locale's line in /etc/locale.gen, or add it when the file lacks one.
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      "${sudo_cmd[@]}" sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  done
  "${sudo_cmd[@]}" locale-gen
fi
