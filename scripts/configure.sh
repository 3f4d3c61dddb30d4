#!/usr/bin/env bash
# Configures a build folder for the demo portal: makes the demo certificate if it is missing and
# passes its public-key hash and the demo origin as the build-time portal settings.
# Usage: scripts/configure.sh PRESET
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
bash scripts/demo-cert.sh build/demo-cert >/dev/null
spki=$(cat build/demo-cert/spki.txt)
cmake --preset "$preset" \
  -DPORTAL_ORIGIN="https://localhost:18443" \
  -DPORTAL_TRUSTED_SPKI="$spki" >/dev/null
