#!/usr/bin/env bash
# Installs what is missing, builds the app for the built-in demo portal, starts the demo portal
# and the app, and stops the portal when the app is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/configure.sh dev
cmake --build --preset dev -j "$(nproc)" --target portal
exec bash scripts/run-demo.sh "$@"
