#!/usr/bin/env bash
# Placement rule: platform and system headers are included only in the platform
# folders (linux/, posix/, dummy/), apart from the few placements listed below.
set -euo pipefail
cd "$(dirname "$0")/.."

# Files whose place is fixed although they call the system directly.
allowed=(
  source/lang/Mutex.cpp          # the recursive mutex over pthreads
  source/net/InetSocket.cpp      # the TCP socket over BSD sockets
  source/io/std/FileInputStream.cpp
  source/io/std/AppDataOutputStream.cpp
)

system_headers='pthread\.h|unistd\.h|sys/[a-z_/]+\.h|utime\.h|fcntl\.h|dirent\.h|dlfcn\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|netdb\.h|poll\.h|signal\.h|pwd\.h|spawn\.h|glob\.h|fnmatch\.h|sched\.h|semaphore\.h|termios\.h|link\.h|elf\.h|mntent\.h|syslog\.h'

status=0
while IFS= read -r -d '' file; do
  case "/$file" in
    */linux/* | */posix/* | */dummy/*) continue ;;
  esac
  for ok in "${allowed[@]}"; do
    [ "$file" = "$ok" ] && continue 2
  done
  if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($system_headers)>" "$file"; then
    echo "  ^ $file: platform header outside linux/, posix/ or dummy/" >&2
    status=1
  fi
done < <(git ls-files -z -co --exclude-standard -- '*.c' '*.cpp' '*.h' ':!tests' ':!bench' ':!examples')
[ $status -eq 0 ] && echo "layout: ok"
exit $status
