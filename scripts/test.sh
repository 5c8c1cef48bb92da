#!/usr/bin/env bash
# Builds and runs every test: all of them under AddressSanitizer and
# UndefinedBehaviorSanitizer, and those labelled "concurrency" under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-layout.sh
# A locale with a decimal comma, so the locale tests run instead of skipping.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "could not generate de_DE.UTF-8" >&2
fi
jobs=$(nproc)
build_root=${VNT_BUILD_ROOT:-build}
# CI sets VNT_WERROR=ON: warnings fail its build, never a user's.
werror=${VNT_WERROR:-OFF}

cmake -S . -B "$build_root/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DVNT_SANITIZE=address -DVNT_WERROR="$werror"
cmake --build "$build_root/asan" -j "$jobs"

cmake -S . -B "$build_root/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DVNT_SANITIZE=thread -DVNT_WERROR="$werror" \
  -DVNT_TESTS_ONLY_CONCURRENCY=ON -DVNT_BUILD_EXAMPLES=OFF
cmake --build "$build_root/tsan" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

status=0
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
ctest --test-dir "$build_root/asan" --output-on-failure -j "$jobs" --timeout 300 || status=1
echo "== ThreadSanitizer: concurrency tests"
ctest --test-dir "$build_root/tsan" --output-on-failure -j "$jobs" -L concurrency --timeout 300 || status=1
echo "== Release build of the library and examples (the optimiser warns of its own)"
{ cmake -S . -B "$build_root/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVNT_WERROR="$werror" -DVNT_BUILD_TESTS=OFF &&
  cmake --build "$build_root/release" -j "$jobs"; } || status=1
exit $status
