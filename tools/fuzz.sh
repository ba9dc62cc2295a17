#!/usr/bin/env bash
# Fuzzes one target with libFuzzer: tools/fuzz.sh TARGET [seconds (default 60)]
# New inputs go to build/fuzz/corpus/TARGET; crashes to build/fuzz/crashes/TARGET/.
# Inputs worth keeping are copied into the target's committed corpus by hand.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
target=${1:?usage: tools/fuzz.sh TARGET [seconds]}
seconds=${2:-60}
tools/setup.sh
# clang 14 cannot compile libstdc++ 12's <expected>; Debian 12 ships clang 19 beside it.
tools/setup.sh --only clang-19 libclang-rt-19-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$target"
seed=$(cat "build/fuzz/fuzz/$target.corpus")
work="build/fuzz/corpus/$target"
crashes="build/fuzz/crashes/$target"
mkdir -p "$work" "$crashes"
exec "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "$seed"
