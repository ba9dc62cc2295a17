#!/usr/bin/env bash
# Sets up the machine, builds the game (the release preset's `game` target: the executable and its
# package folder, no tests) and starts it from build/release/package.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
say() { printf 'run.sh: %s\n' "$*" >&2; }

say "setting up Debian packages (tools/setup.sh)"
tools/setup.sh >&2
say "configuring the release preset"
cmake --preset release >/dev/null
# A dry run counts the steps that are out of date, so that a long first build says how long it is.
steps=$(cmake --build --preset release --target game -- -n | grep -c '^\[' || true)
if ((steps > 0)); then
    say "building the game: $steps steps on $(nproc) cores (a fresh clone takes a few minutes)"
fi
start=$(date +%s)
cmake --build --preset release --target game >&2
if ((steps > 0)); then
    say "built in $(($(date +%s) - start)) s"
fi
say "starting build/release/package/dravmark (log: \${XDG_STATE_HOME:-~/.local/state}/Dravmark/Logs/runtime-latest.log)"
cd build/release/package
exec ./dravmark "$@"
