#!/usr/bin/env bash
# Fails when a project C++ file differs from .clang-format.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
mapfile -d '' files < <(find engine game tests bench tools -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.inc' \) -print0 | sort -z)
((${#files[@]})) || { echo "no sources found" >&2; exit 1; }
exec clang-format --dry-run --Werror "${files[@]}"
