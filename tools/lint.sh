#!/usr/bin/env bash
# Static analysis of the programs' code: clang-tidy with the checks chosen in
# .clang-tidy, and cppcheck with warnings, style, performance and portability
# (less the suggestions to use STL algorithms, which this plain-procedure
# code avoids on purpose). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
clang-tidy --quiet -p build/dev src/*/*.cc 2>&1 | { grep -v "warnings generated" || true; }
cppcheck --enable=warning,style,performance,portability --std=c++20 --error-exitcode=1 --quiet --inline-suppr \
  --suppress=useStlAlgorithm -I src src
echo "lint: clang-tidy and cppcheck found nothing"
