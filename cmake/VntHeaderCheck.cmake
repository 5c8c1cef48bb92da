# Every installed public header compiles on its own: one translation unit per header
# (VNT_PUBLIC_HEADERS, the list the install rule takes), each including its header
# twice, against the installed include folder only, with the warnings of our own code.
# A header that leans on another it does not include fails the build here.

set(_vnt_header_check_dir ${CMAKE_BINARY_DIR}/header_check)
set(_vnt_header_check_sources "")
foreach(header ${VNT_PUBLIC_HEADERS})
  string(MAKE_C_IDENTIFIER ${header} _unit)
  set(_source ${_vnt_header_check_dir}/${_unit}.cpp)
  file(CONFIGURE OUTPUT ${_source}
    CONTENT "#include <${header}>\n#include <${header}>\n")
  list(APPEND _vnt_header_check_sources ${_source})
endforeach()

add_library(vnt_header_check OBJECT ${_vnt_header_check_sources})
target_include_directories(vnt_header_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_features(vnt_header_check PRIVATE cxx_std_17)
vnt_target_warnings(vnt_header_check)
