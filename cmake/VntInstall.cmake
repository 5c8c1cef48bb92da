# What a game builds against: plugin_vntsdk.so as the target vnt::vnt (in the tree
# and, once installed, through find_package(vnt) or pkg-config), and the install tree:
#
#   <libdir>/plugin_vntsdk.so             the library (SONAME plugin_vntsdk.so)
#   <luadir>/plugin_vntsdk.so             link to it, for require "plugin_vntsdk"
#   <includedir>/{lang,util,io,net,pf,framework,vnt}/   the public headers
#   <libdir>/cmake/vnt/                   the CMake package
#   <libdir>/pkgconfig/vnt.pc             the pkg-config file
#
# The generated vnt/BuildSettings.h is not installed: no public header includes it,
# and it holds the deployment keys.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Debian's lua5.1 searches <prefix>/lib/lua/5.1 (and the multiarch lib folder).
set(VNT_INSTALL_LUADIR "${CMAKE_INSTALL_LIBDIR}/lua/5.1" CACHE STRING
    "Folder under the install prefix that holds the Lua module's link")
set(VNT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/vnt")
set(VNT_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# The library leaves the Lua API to the host that loads it; a program that links it
# natively calls none of it, so the linker is told to allow those undefined symbols
# (they stay unbound at run time unless the program brings a Lua library itself).
set(VNT_CONSUMER_LINK_FLAGS "-Wl,--allow-shlib-undefined")

add_library(vnt::vnt ALIAS plugin_vntsdk)
set_target_properties(plugin_vntsdk PROPERTIES EXPORT_NAME vnt)
target_include_directories(plugin_vntsdk INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(plugin_vntsdk INTERFACE cxx_std_17)
target_link_options(plugin_vntsdk INTERFACE ${VNT_CONSUMER_LINK_FLAGS})

install(TARGETS plugin_vntsdk EXPORT vntTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The public headers, relative to include/: what the rule below installs (each is
# compiled on its own in the test build, VntHeaderCheck.cmake).
file(GLOB_RECURSE VNT_PUBLIC_HEADERS RELATIVE ${PROJECT_SOURCE_DIR}/include CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/include/*.h)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

# The Lua module keeps its file name; a relative link, so one copy of the library is
# loaded whichever name a process reaches it by.
file(RELATIVE_PATH _vnt_lua_to_lib /prefix/${VNT_INSTALL_LUADIR} /prefix/${CMAKE_INSTALL_LIBDIR})
if(_vnt_lua_to_lib STREQUAL "")
  set(_vnt_lua_target plugin_vntsdk.so)
else()
  set(_vnt_lua_target ${_vnt_lua_to_lib}/plugin_vntsdk.so)
endif()
if(NOT VNT_INSTALL_LUADIR STREQUAL CMAKE_INSTALL_LIBDIR)
  install(CODE "
    set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VNT_INSTALL_LUADIR}\")
    file(MAKE_DIRECTORY \"\${_dir}\")
    message(STATUS \"Installing: \${_dir}/plugin_vntsdk.so -> ${_vnt_lua_target}\")
    file(CREATE_LINK \"${_vnt_lua_target}\" \"\${_dir}/plugin_vntsdk.so\" SYMBOLIC)")
endif()

install(EXPORT vntTargets NAMESPACE vnt:: DESTINATION ${VNT_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vntConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/vntConfig.cmake
  INSTALL_DESTINATION ${VNT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vntConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/vntConfig.cmake
              ${CMAKE_BINARY_DIR}/package/vntConfigVersion.cmake
        DESTINATION ${VNT_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the file, so the tree can be installed anywhere.
file(RELATIVE_PATH VNT_PC_TO_PREFIX /prefix/${VNT_INSTALL_PKGCONFIGDIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vnt.pc.in ${CMAKE_BINARY_DIR}/package/vnt.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vnt.pc DESTINATION ${VNT_INSTALL_PKGCONFIGDIR})
