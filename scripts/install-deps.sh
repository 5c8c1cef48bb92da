#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the examples need, when missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config openssl ca-certificates
  libcurl4-openssl-dev libssl-dev zlib1g-dev lzma-dev liblzma-dev
  libprotobuf-dev protobuf-compiler
  liblua5.1-0-dev lua5.1
  libgtest-dev libgmock-dev libcpp-httplib-dev locales
  libgtk-3-dev libwebkit2gtk-4.1-dev libgstreamer1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-gtk3 xvfb xauth libxtst-dev libxrandr-dev
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(libbenchmark-dev nlohmann-json3-dev rapidjson-dev)
fi
# libFuzzer targets (-DVNT_BUILD_FUZZERS=ON) need clang and its runtime.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
