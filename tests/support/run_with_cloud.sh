#!/bin/sh
# Runs a program beside a vnt-test-cloud on a free loopback port:
#   run_with_cloud.sh CLOUD_PROGRAM WORK_FOLDER PROGRAM [ARGS...]
# WORK_FOLDER is emptied first and holds the cloud's log. The cloud's URL is appended
# to the program's arguments; the program's exit status is the script's. The cloud is
# stopped on the way out.
set -u
cloud_program=$1
work=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
log="$work/cloud.log"
: >"$log"
"$cloud_program" --port 0 >"$log" 2>&1 &
cloud_pid=$!
trap 'kill "$cloud_pid" 2>/dev/null; wait "$cloud_pid" 2>/dev/null' EXIT INT TERM

url=""
tries=0
while [ -z "$url" ] && [ "$tries" -lt 300 ]; do
  url=$(sed -n 's/^vnt-test-cloud listening on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$log")
  if [ -z "$url" ]; then
    kill -0 "$cloud_pid" 2>/dev/null || break
    tries=$((tries + 1))
    sleep 0.1
  fi
done
if [ -z "$url" ]; then
  echo "run_with_cloud: the test cloud did not report its address" >&2
  cat "$log" >&2
  exit 1
fi
"$@" "$url"
