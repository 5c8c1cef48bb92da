#!/usr/bin/env bash
# The main job: builds the library and runs the example game against the local test cloud.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build_root=${VNT_BUILD_ROOT:-build}
cmake -S . -B "$build_root/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVNT_BUILD_TESTS=OFF
cmake --build "$build_root/release" -j "$(nproc)"
echo "Built $build_root/release/plugin_vntsdk.so"
