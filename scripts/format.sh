#!/usr/bin/env bash
# Formats the C++ sources with the project's .clang-format. Only tracked .cpp
# and .h files are passed: clang-format takes any other file (CMakeLists.txt,
# scripts) for C++ and mangles it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format -i
