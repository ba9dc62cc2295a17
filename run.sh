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
# Ninja's own progress lines are condensed to a line every tenth of the build; everything else it
# prints (compiler errors among them) passes through.
start=$(date +%s)
cmake --build --preset release --target game 2>&1 | awk '
    /^\[[0-9]+\/[0-9]+\] / {
        split(substr($1, 2), n, "/"); done = n[1] + 0; total = n[2] + 0
        if (total > 2 && !announced) { printf "run.sh: building the game: %d steps\n", total; announced = 1 }
        if (total > 2 && int(10 * done / total) > shown) { shown = int(10 * done / total); printf "run.sh:   %d/%d\n", done, total }
        next
    }
    { print }' >&2
say "game built in $(($(date +%s) - start)) s"
say "starting build/release/package/dravmark (its log: ${XDG_STATE_HOME:-$HOME/.local/state}/Dravmark/Logs/runtime-latest.log)"
cd build/release/package
exec ./dravmark "$@"
