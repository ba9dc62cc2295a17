#!/usr/bin/env bash
# Sets up the machine, builds the ci preset (sanitizers, -Werror) and the release preset's game
# (the package ./run.sh starts, which the release rows of the suite play), then runs every test.
# Arguments go to ctest, e.g. ./test.sh -L unit or ./test.sh -R Json.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
start=$(date +%s)
tools/setup.sh
cmake --preset ci
cmake --build --preset ci
cmake --preset release
cmake --build --preset release --target game
ctest --preset ci -j "$(nproc)" "$@"
echo "test.sh: finished in $(( $(date +%s) - start )) s on $(nproc) cores"
