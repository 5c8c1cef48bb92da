#!/usr/bin/env bash
# The main job: builds the library and the quick-start example, starts the loopback
# test cloud on 127.0.0.1 (with its small store), runs the example against it (sign
# in, server time, a purchase whose voucher is consumed) and stops the cloud; then
# runs the Lua quick start (examples/quickstart.lua) in the stock lua5.1 against a
# cloud of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build_root=${VNT_BUILD_ROOT:-build}
build="$build_root/release"
# The test cloud lives with the test support code, so the tests are configured too;
# only the targets below are built.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVNT_BUILD_TESTS=ON -DVNT_BUILD_EXAMPLES=ON
cmake --build "$build" -j "$(nproc)" --target plugin_vntsdk quickstart vnt-test-cloud
echo "Built $build/plugin_vntsdk.so"

client_id=quickstart-game
client_secret=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
work=$(mktemp -d)
. "$(dirname "$0")/test-cloud.sh"
cleanup() {
  stop_test_cloud
  rm -rf "$work"
}
trap cleanup EXIT

start_test_cloud "$build/tests/support/cloud/vnt-test-cloud" "$work/cloud.log" --client-id "$client_id" --client-secret "$client_secret"
echo "Test cloud at $server_url"

"$build/examples/quickstart" --server "$server_url" --client-id "$client_id" --client-secret "$client_secret" \
  --config-key welcome.message --data "$work/data"

./scripts/run-lua-example.sh "$build/tests/support/cloud/vnt-test-cloud" "$build"
