#!/usr/bin/env bash
# Checks the exports of plugin_vntsdk.so against the archive it is linked from:
#   - every exported symbol is the Lua entry, the C entry of the device identity, or
#     belongs to a public namespace (third-party code stays hidden);
#   - every global symbol of the archive that belongs to a public namespace is
#     exported (a pattern of the version script cannot miss one);
#   - the Lua API the host supplies is only called through the PLT, so a program
#     without Lua can load the library (nothing binds a Lua symbol at load time).
#
#   check_exports.sh PLUGIN ARCHIVE
set -euo pipefail
plugin=$1
archive=$2
ns='(lang|util|io|net|pf|framework|vnt|cirrant)::'
# Symbols the compiler makes for a class or a function: the class or function
# decides whether they are public.
owned="^((typeinfo|typeinfo name|vtable|VTT|guard variable) for |(non-virtual |virtual |covariant return )thunk to )?$ns"
c_entries='^(luaopen_plugin_vntsdk|VelkoDeviceIdentity_set_custom_device_model)$'
status=0

exported=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort -u)
[ -n "$exported" ] || { echo "no exports read from $plugin" >&2; exit 1; }
exported_names=$(echo "$exported" | c++filt | sort -u)

stray=$(echo "$exported_names" | grep -vE "$owned" | grep -vE "$c_entries" || true)
if [ -n "$stray" ]; then
  echo "Exported but outside the public namespaces:" >&2
  echo "$stray" | head -50 >&2
  status=1
fi
for entry in luaopen_plugin_vntsdk VelkoDeviceIdentity_set_custom_device_model; do
  grep -qx "$entry" <<<"$exported" || { echo "Not exported with C linkage: $entry" >&2; status=1; }
done

# Defined global symbols of the archive (strong and weak), by mangled name.
defined=$(nm -g --defined-only "$archive" 2>/dev/null | awk 'NF == 3 && $2 ~ /[TDBRVWu]/ {print $3}' | sort -u)
archive_public=$(paste -d '\t' <(echo "$defined") <(echo "$defined" | c++filt) |
  awk -F '\t' -v owned="$owned" '$2 ~ owned {print $1}' | sort -u)
missing=$(comm -23 <(echo "$archive_public") <(echo "$exported") || true)
if [ -n "$missing" ]; then
  echo "Public-namespace symbols of the archive that are not exported:" >&2
  echo "$missing" | c++filt | head -50 >&2
  status=1
fi

lua_binds=$(readelf -rW "$plugin" | awk '$3 !~ /JUMP_SLOT/ && $5 ~ /^luaL?_/ {print $3, $5}' || true)
if [ -n "$lua_binds" ]; then
  echo "Lua API symbols bound at load time:" >&2
  echo "$lua_binds" >&2
  status=1
fi

[ $status -eq 0 ] && echo "exports: $(echo "$exported" | wc -l) symbols, all public"
exit $status
