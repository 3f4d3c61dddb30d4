#!/usr/bin/env bash
# Installs, from Debian's archive only, every package needed to build, run and test
# the portal app. Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format ccache
  # UI toolkit
  qt6-base-dev libgl-dev qt6-qpa-plugins
  # JSON, frame decoding
  nlohmann-json3-dev libturbojpeg0-dev libspng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # browser engine, display server and desktop test tools
  chromium xvfb xauth xdotool xclip x11-utils imagemagick
  # a window manager for the tests where stacking, activation and the close button matter
  openbox
  # end-to-end test: screenshots and the mouse cursor straight from the X server
  libx11-dev libxfixes-dev
  # accessibility end-to-end test: a session bus, the AT-SPI registry and a client
  dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # private display frame source: shared-memory reads, damage, synthetic pointer input and
  # a screen sized to the window
  libxext-dev libxdamage-dev libxtst-dev libxrandr-dev
  fonts-dejavu-core fontconfig
  # demo portal (HTTPS server and its certificate)
  python3 openssl
  # a real third-party web app for the pop-up window tests: Django's admin site
  python3-django
  # the Debian package (cpack's dependency list) and its checks
  dpkg-dev file desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
