# Link set-up of plugin_vntsdk.so, a loadable Lua module.
#
# The Lua API comes from the host that loads the plugin (the stock lua5.1 exports
# it), so the plugin names no Lua library: linking one would bring a second
# interpreter runtime into the host. Every other symbol must resolve at link time:
# --no-undefined stays on and each function that lua.h and lauxlib.h declare is the
# one named exception (--ignore-unresolved-symbol per name, read from the headers).

set(_vnt_lua_api_symbols "")
foreach(_header lua.h lauxlib.h)
  find_file(_vnt_lua_header_path ${_header} PATHS ${LUA51_INCLUDE_DIRS} NO_DEFAULT_PATH NO_CACHE REQUIRED)
  file(STRINGS ${_vnt_lua_header_path} _lines REGEX "^LUA(LIB)?_API")
  foreach(_line ${_lines})
    # "LUA_API int (lua_gettop) (..." or, for the debug API, "LUA_API int lua_getstack (...".
    if(_line MATCHES "\\((luaL?_[A-Za-z0-9_]+)\\)[ \t]*\\(")
      list(APPEND _vnt_lua_api_symbols ${CMAKE_MATCH_1})
    elseif(_line MATCHES "[ \t*](luaL?_[A-Za-z0-9_]+)[ \t]*\\(")
      list(APPEND _vnt_lua_api_symbols ${CMAKE_MATCH_1})
    endif()
  endforeach()
  unset(_vnt_lua_header_path)
endforeach()
list(REMOVE_DUPLICATES _vnt_lua_api_symbols)
list(LENGTH _vnt_lua_api_symbols _count)
if(_count LESS 100)
  message(FATAL_ERROR "Could not read the Lua API from ${LUA51_INCLUDE_DIRS} (found ${_count} functions)")
endif()

set(_vnt_lua_link_options -Wl,--no-undefined)
foreach(_symbol ${_vnt_lua_api_symbols})
  list(APPEND _vnt_lua_link_options "-Wl,--ignore-unresolved-symbol=${_symbol}")
endforeach()
target_link_options(plugin_vntsdk PRIVATE ${_vnt_lua_link_options})
