#!/usr/bin/env bash
# The README's release build for a real portal, run as written: the portal, then every target,
# the unit tests at release optimisation, the Debian package with its checks, and (as root on
# CI) installing and removing that package with apt.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Each command below stands in README.md exactly as it is run here.
readme_commands=(
  "cmake --preset release -DPORTAL_ORIGIN=https://hrms.example.com"
  "cmake --build --preset release --target portal"
  "cmake --build --preset release --target deb"
  "apt-get install ./build/release/packages/tavrin-portal_*.deb"
)
for command in "${readme_commands[@]}"; do
  grep -qF -- "    $command" README.md || {
    echo "release-check: README.md does not show: $command" >&2
    exit 1
  }
done

cmake --preset release -DPORTAL_ORIGIN=https://hrms.example.com
cmake --build --preset release --target portal
# Every other target too (tests and benchmarks), so that no optimisation-only warning hides.
cmake --build --preset release -j "$jobs"
ctest --test-dir build/release -L unit -j "$jobs" --timeout 600 --output-on-failure

cmake --build --preset release --target deb
# The package's fields, files, desktop entry, a start of the installed app and its removal.
ctest --test-dir build/release -L packaging --timeout 600 --output-on-failure

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }
if [ "$(id -u)" = 0 ] && [ "${CI:-}" = true ] && ! installed tavrin-portal &&
  ! installed tavrin-portal-demo; then
  apt-get install ./build/release/packages/tavrin-portal_*.deb </dev/null
  dpkg-query -W -f='${Version}\n' tavrin-portal
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tavrin-portal
else
  echo "release-check: the package is installed only as root on CI"
fi
