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
# loaded whichever name a process reaches it by. Both folders may be given absolute;
# the paths are normalised, so the link and its target carry no doubled slash.
install(CODE "
  set(_vnt_dirs \"${VNT_INSTALL_LUADIR}\" \"${CMAKE_INSTALL_LIBDIR}\")
  set(_vnt_abs)
  foreach(_d IN LISTS _vnt_dirs)
    if(NOT IS_ABSOLUTE \"\${_d}\")
      set(_d \"\${CMAKE_INSTALL_PREFIX}/\${_d}\")
    endif()
    cmake_path(SET _d NORMALIZE \"\${_d}/\")
    string(REGEX REPLACE \"(.)/$\" \"\\\\1\" _d \"\${_d}\")
    list(APPEND _vnt_abs \"\${_d}\")
  endforeach()
  list(GET _vnt_abs 0 _vnt_lua_dir)
  list(GET _vnt_abs 1 _vnt_lib_dir)
  if(NOT _vnt_lua_dir STREQUAL _vnt_lib_dir)
    file(RELATIVE_PATH _vnt_target \"\${_vnt_lua_dir}\" \"\${_vnt_lib_dir}/plugin_vntsdk.so\")
    cmake_path(SET _vnt_link NORMALIZE \"\$ENV{DESTDIR}/\${_vnt_lua_dir}/plugin_vntsdk.so\")
    cmake_path(GET _vnt_link PARENT_PATH _vnt_link_dir)
    file(MAKE_DIRECTORY \"\${_vnt_link_dir}\")
    message(STATUS \"Installing: \${_vnt_link} -> \${_vnt_target}\")
    file(CREATE_LINK \"\${_vnt_target}\" \"\${_vnt_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_vnt_link}\")
  endif()")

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
# Under a prefix of one's own the loader does not search the library's folder, so
# there the link flags carry it as the program's run path; the prefix is known only
# when installing (cmake --install --prefix), which picks one of the two files.
file(RELATIVE_PATH VNT_PC_TO_PREFIX /prefix/${VNT_INSTALL_PKGCONFIGDIR} /prefix)
set(VNT_PC_RPATH "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vnt.pc.in ${CMAKE_BINARY_DIR}/package/system/vnt.pc @ONLY)
set(VNT_PC_RPATH " -Wl,-rpath,\${libdir}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vnt.pc.in ${CMAKE_BINARY_DIR}/package/own/vnt.pc @ONLY)
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/+(usr(/+local)?)?/*$\")
    set(_vnt_pc_variant system)
  else()
    set(_vnt_pc_variant own)
  endif()
  file(INSTALL \"${CMAKE_BINARY_DIR}/package/\${_vnt_pc_variant}/vnt.pc\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VNT_INSTALL_PKGCONFIGDIR}\")")
