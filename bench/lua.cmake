# One Application.update() from Lua with nothing queued, against a bare Lua C
# function that does nothing; the module is linked in and driven through Debian's
# Lua library, as a host would load it.
vnt_add_bench(lua_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lua_bench.cpp LIBS PkgConfig::LUA51)
