#!/usr/bin/env bash
# The desktop module of the install tree, on a display (run under xvfb-run):
#   1. it is installed beside the library;
#   2. a program built against the installed package loads that very file, whether
#      the library is reached by its own path or through the Lua module's link, and
#      from any current folder;
#   3. without the module file, the same program runs headless.
#
#   desktop_install_test.sh BUILD_DIR WORK_DIR CXX
# Environment: VNT_CONSUMER_FLAGS (compile and link flags of the consumer).
set -euo pipefail
build=$1
work=$2
cxx=$3
here=$(cd "$(dirname "$0")" && pwd)
flags=${VNT_CONSUMER_FLAGS:-}

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/elsewhere"
prefix="$work/prefix"

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
pc_file=$(find "$prefix" -name vnt.pc)
libdir=$(dirname "$(dirname "$pc_file")")
module="$libdir/libvnt_desktop.so"
[ -f "$module" ] || fail "no $module"
lua_dir=$(dirname "$(find "$prefix" -path '*/lua/5.1/plugin_vntsdk.so')")

step "a consumer built with pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $flags -o "$work/desktop_consumer" "$here/desktop/main.cpp" $(pkg-config --cflags --libs vnt) ||
  fail "build with pkg-config"

expected=$(readlink -f "$module")
for dir in "$libdir" "$lua_dir"; do
  step "the library reached through $dir"
  loaded=$(cd "$work/elsewhere" && LD_LIBRARY_PATH="$dir" "$work/desktop_consumer") || fail "consumer ($dir)"
  [ "$(readlink -f "$loaded")" = "$expected" ] || fail "loaded '$loaded', not $expected"
done

step "without the module file"
mv "$module" "$work/elsewhere/"
answer=$(cd "$work/elsewhere" && LD_LIBRARY_PATH="$libdir" "$work/desktop_consumer") || fail "consumer without module"
[ "$answer" = "headless" ] || fail "without the module: '$answer'"
echo "desktop install test: ok"
