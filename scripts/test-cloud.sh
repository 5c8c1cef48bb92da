# Sourced by the example scripts: starts the loopback test cloud and stops it on exit.
#
#   start_test_cloud PROGRAM LOG [CLOUD ARGUMENTS...]
#
# Port 0: the cloud picks a free port on 127.0.0.1 and prints it. Sets cloud_pid
# and server_url; exits the script when the cloud does not come up.
cloud_pid=""
stop_test_cloud() {
  if [ -n "$cloud_pid" ]; then
    kill "$cloud_pid" 2>/dev/null || true
    wait "$cloud_pid" 2>/dev/null || true
    cloud_pid=""
  fi
}

start_test_cloud() {
  local program=$1 log=$2
  shift 2
  "$program" --port 0 "$@" >"$log" 2>&1 &
  cloud_pid=$!
  server_url=""
  for _ in $(seq 1 100); do
    server_url=$(sed -n 's/^vnt-test-cloud listening on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$log")
    [ -n "$server_url" ] && return 0
    if ! kill -0 "$cloud_pid" 2>/dev/null; then
      cat "$log" >&2
      echo "The test cloud did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "The test cloud did not report its address" >&2
  exit 1
}
