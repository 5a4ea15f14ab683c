#!/bin/bash
# Fails when a C++ source file differs from what clang-format makes of it (.clang-format).
#   bash tools/check-format.sh          check
#   bash tools/check-format.sh --fix    reformat in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$out"; then
    grep -E '^[^ ].*: (error|warning):' "$out" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    echo "run: bash tools/check-format.sh --fix" >&2
    exit 1
fi
echo "format: ${#files[@]} files as clang-format makes them"
