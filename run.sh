#!/usr/bin/env bash
# Sets up the machine, builds the release preset and starts the game from its package folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
tools/setup.sh >&2
cmake --preset release >&2
cmake --build --preset release >&2
cd build/release/package
exec ./dravmark "$@"
