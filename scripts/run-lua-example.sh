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
. "$(dirname "$0")/test-cloud.sh"
cleanup() {
  stop_test_cloud
  rm -rf "$work"
}
trap cleanup EXIT

start_test_cloud "$cloud_program" "$work/cloud.log" --client-id "$client_id" --client-secret "$client_secret"
echo "Test cloud at $server_url (Lua quick start)"

mkdir "$work/data"
LUA_CPATH="$plugin_folder/?.so" LD_PRELOAD="${VNT_LUA_PRELOAD:-}" \
  lua5.1 "$root/examples/quickstart.lua" "$server_url" "$client_id" "$client_secret" "$work/data"
