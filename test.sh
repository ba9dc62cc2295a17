#!/usr/bin/env bash
# Sets up the machine, builds the ci preset (sanitizers, -Werror) and runs every test.
# Arguments go to ctest, e.g. ./test.sh -L unit or ./test.sh -R Json.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
start=$(date +%s)
tools/setup.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j "$(nproc)" "$@"
echo "test.sh: finished in $(( $(date +%s) - start )) s"
