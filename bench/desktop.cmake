# The frame's cost with the desktop module loaded, idle and with an ad placeholder
# on screen. Needs a display:
#   xvfb-run -a build/bench/bench/desktop_bench
if(VNT_BUILD_DESKTOP)
  pkg_check_modules(VNT_DESKTOP_BENCH_DEPS REQUIRED IMPORTED_TARGET glib-2.0)
  vnt_add_bench(desktop_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/desktop_bench.cpp
                LIBS PkgConfig::VNT_DESKTOP_BENCH_DEPS)
  target_compile_definitions(desktop_bench PRIVATE VNT_BENCH_DESKTOP_MODULE="$<TARGET_FILE:vnt_desktop>")
  add_dependencies(desktop_bench vnt_desktop)
endif()
