#!/usr/bin/env bash
# Builds everything and runs every test. Our code builds with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
cmake --preset default
cmake --build --preset default
ctest --preset default -j2
