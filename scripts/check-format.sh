#!/usr/bin/env bash
# Lists every C and C++ file of the tree that the project's .clang-format would change; fails
# when there is one. Reads the tree, not git, so that it also works in an unpacked archive.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
bad=0
while IFS= read -r -d '' f; do
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f (clang-format -i $f)"
        bad=1
    fi
done < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0)
exit $bad
