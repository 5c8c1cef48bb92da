#!/usr/bin/env bash
# Runs the Lua quick start (examples/quickstart.lua) in the stock lua5.1 against a
# loopback test cloud on 127.0.0.1 that it starts and stops.
#
#   run-lua-example.sh CLOUD_PROGRAM PLUGIN_FOLDER
#
# VNT_LUA_PRELOAD, when set, is preloaded into the interpreter only (the sanitizer
# runtime of an instrumented plugin).
set -euo pipefail
cloud_program=$1
plugin_folder=$2
root="$(cd "$(dirname "$0")/.." && pwd)"

client_id=quickstart-lua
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

"$cloud_program" --port 0 --client-id "$client_id" --client-secret "$client_secret" >"$work/cloud.log" 2>&1 &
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
echo "Test cloud at $server_url (Lua quick start)"

mkdir "$work/data"
LUA_CPATH="$plugin_folder/?.so" LD_PRELOAD="${VNT_LUA_PRELOAD:-}" \
  lua5.1 "$root/examples/quickstart.lua" "$server_url" "$client_id" "$client_secret" "$work/data"
