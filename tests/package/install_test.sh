#!/usr/bin/env bash
# Installs the built library into a fresh prefix and uses it as a game and a Lua host
# would, from outside the tree:
#   1. the install tree holds the library, the Lua module link, the headers, the CMake
#      package and the pkg-config file (and not the build settings header);
#   2. a find_package(vnt) project builds a program that includes every public header
#      and one that logs in against the loopback test cloud, which then runs;
#   3. a program built with `pkg-config --cflags --libs vnt` (PKG_CONFIG_PATH set as
#      the README says) runs without LD_LIBRARY_PATH: the package of a prefix of
#      one's own carries the run path, that of a system prefix does not;
#   4. lua5.1 finds the module with require through its cpath.
#
#   install_test.sh BUILD_DIR WORK_DIR CXX TEST_CLOUD LUA
# Environment: VNT_CONSUMER_FLAGS (compile and link flags of the consumers, such as
# the sanitizer of the build), VNT_LUA_PRELOAD (LD_PRELOAD for the interpreter).
set -euo pipefail
build=$1
work=$2
cxx=$3
cloud_program=$4
lua=$5
here=$(cd "$(dirname "$0")" && pwd)
flags=${VNT_CONSUMER_FLAGS:-}

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

step "install into $prefix"
# The prefix as a user may type it, with a trailing slash.
cmake --install "$build" --prefix "$prefix/" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
pc_file=$(find "$prefix" -name vnt.pc)
config_file=$(find "$prefix" -name vntConfig.cmake)
[ -n "$pc_file" ] || fail "no vnt.pc"
[ -n "$config_file" ] || fail "no vntConfig.cmake"
libdir=$(dirname "$(dirname "$pc_file")")
[ -f "$libdir/plugin_vntsdk.so" ] || fail "no $libdir/plugin_vntsdk.so"
lua_module=$(find "$prefix" -path '*/lua/5.1/plugin_vntsdk.so')
[ -L "$lua_module" ] || fail "no link lua/5.1/plugin_vntsdk.so"
[ "$(readlink -f "$lua_module")" = "$(readlink -f "$libdir/plugin_vntsdk.so")" ] || fail "Lua module link points elsewhere"
case "$(readlink "$lua_module")" in *//*) fail "Lua module link target has a doubled slash: $(readlink "$lua_module")" ;; esac
link_line=$(grep 'lua/5.1/plugin_vntsdk.so' "$work/install.log" || true)
[ -n "$link_line" ] || fail "the install does not report the Lua module link"
case "$link_line" in *//*) fail "Lua module link reported with a doubled slash: $link_line" ;; esac
[ -f "$prefix/include/vnt/Identity.h" ] || fail "no public headers"
[ -z "$(find "$prefix" -name BuildSettings.h)" ] || fail "the build settings header was installed"
unexpected=$(find "$prefix/include" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -vxE 'lang|util|io|net|pf|framework|vnt' || true)
[ -z "$unexpected" ] || fail "unexpected include folders: $unexpected"
soname=$(readelf -d "$libdir/plugin_vntsdk.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "plugin_vntsdk.so" ] || fail "SONAME is '$soname'"

step "find_package consumer"
cmake -S "$here/consumer" -B "$work/find_package" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/find_package.log" 2>&1 ||
  { cat "$work/find_package.log"; fail "configure with find_package(vnt)"; }
cmake --build "$work/find_package" >>"$work/find_package.log" 2>&1 ||
  { cat "$work/find_package.log"; fail "build against the installed package"; }
needed=$(readelf -d "$work/find_package/login_consumer" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "$needed" | grep -qx plugin_vntsdk.so || fail "login_consumer does not load plugin_vntsdk.so"
"$work/find_package/header_consumer" || fail "header_consumer"

step "pkg-config consumer"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --libs vnt | grep -q -- '-Wl,-rpath,' || fail "the package of a prefix of one's own carries no run path"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $flags -o "$work/pkg_config_consumer" "$here/pkgconfig/main.cpp" \
  $(pkg-config --cflags --libs vnt) || fail "build with pkg-config"
env -u LD_LIBRARY_PATH "$work/pkg_config_consumer" || fail "pkg-config consumer without LD_LIBRARY_PATH"
unset PKG_CONFIG_PATH

step "system prefix (staged)"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr/local >"$work/install-system.log" ||
  { cat "$work/install-system.log"; fail "cmake --install into a stage"; }
system_pc=$(find "$work/stage" -name vnt.pc)
[ -n "$system_pc" ] || fail "no vnt.pc in the stage"
! grep -q -- '-rpath' "$system_pc" || fail "the package of a system prefix carries a run path"
staged_lua=$(find "$work/stage" -path '*/lua/5.1/plugin_vntsdk.so')
[ -L "$staged_lua" ] && [ -f "$staged_lua" ] || fail "staged Lua module link missing or dangling"

step "login against the test cloud"
client_id=package-test
client_secret=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
cloud_pid=""
stop_cloud() {
  if [ -n "$cloud_pid" ]; then
    kill "$cloud_pid" 2>/dev/null || true
    wait "$cloud_pid" 2>/dev/null || true
    cloud_pid=""
  fi
}
trap stop_cloud EXIT
"$cloud_program" --port 0 --client-id "$client_id" --client-secret "$client_secret" >"$work/cloud.log" 2>&1 &
cloud_pid=$!
server_url=""
for _ in $(seq 1 300); do
  server_url=$(sed -n 's/^vnt-test-cloud listening on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$work/cloud.log")
  [ -n "$server_url" ] && break
  kill -0 "$cloud_pid" 2>/dev/null || { cat "$work/cloud.log"; fail "the test cloud did not start"; }
  sleep 0.1
done
[ -n "$server_url" ] || fail "the test cloud did not report its address"
"$work/find_package/login_consumer" "$server_url" "$client_id" "$client_secret" "$work/appdata" ||
  fail "login_consumer"
stop_cloud

step "require in lua5.1"
LD_PRELOAD=${VNT_LUA_PRELOAD:-} "$lua" -e "package.cpath = '$(dirname "$lua_module")/?.so'" -e '
  local m = require "plugin_vntsdk"
  assert(m == plugin_vntsdk and type(m.Application.update) == "function", "module surface")
  print("lua: plugin_vntsdk " .. m.sdkVersion.string)' || fail "require \"plugin_vntsdk\""
echo "package install test: ok"
