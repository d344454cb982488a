#!/usr/bin/env bash
# Builds the tool (build/release/rtflines), installing the build tools first when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}"
cmake --preset release >/dev/null
cmake --build --preset release
