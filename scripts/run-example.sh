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
cloud_pid=""
cleanup() {
  if [ -n "$cloud_pid" ]; then
    kill "$cloud_pid" 2>/dev/null || true
    wait "$cloud_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Port 0: the cloud picks a free port on 127.0.0.1 and prints it.
"$build/tests/support/cloud/vnt-test-cloud" --port 0 --client-id "$client_id" --client-secret "$client_secret" \
  >"$work/cloud.log" 2>&1 &
cloud_pid=$!
server_url=""
for _ in $(seq 1 100); do
  server_url=$(sed -n 's/^vnt-test-cloud listening on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$work/cloud.log")
  [ -n "$server_url" ] && break
  if ! kill -0 "$cloud_pid" 2>/dev/null; then
    cat "$work/cloud.log" >&2
    echo "The test cloud did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$server_url" ]; then
  echo "The test cloud did not report its address" >&2
  exit 1
fi
echo "Test cloud at $server_url"

"$build/examples/quickstart" --server "$server_url" --client-id "$client_id" --client-secret "$client_secret" \
  --config-key welcome.message --data "$work/data"

./scripts/run-lua-example.sh "$build/tests/support/cloud/vnt-test-cloud" "$build"
