#!/usr/bin/env bash
# Fails when a tracked C or C++ file is not formatted as .clang-format says.
# clang-format 14 (Debian 12's); another version may format differently.
# Fix with: git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(clang-format --version)
if [[ "$version" != *" 14."* ]]; then
  echo "check-format: clang-format 14 expected, found: $version" >&2
  exit 1
fi
files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
if ((${#files[@]} == 0)); then
  echo "check-format: no C or C++ files found" >&2
  exit 1
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 50 clang-format --dry-run --Werror; then
  echo "check-format: the files above are not formatted (clang-format -i FILE)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
