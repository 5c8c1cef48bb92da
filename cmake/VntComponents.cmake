# vnt_component(<name> SOURCES <file>... [DEPENDS <component>...] [LIBS <target>...])
#
# Declares the SDK component built from the calling source folder: its sources,
# the components it builds on (lang, util, io, net, pf, framework, core,
# identity, social, ...) and the outside libraries it links.
function(vnt_component name)
  cmake_parse_arguments(C "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  if(NOT C_SOURCES)
    message(FATAL_ERROR "vnt_component(${name}): no SOURCES")
  endif()
  target_sources(vnt_sdk PRIVATE ${C_SOURCES})
  if(C_LIBS)
    target_link_libraries(vnt_sdk PUBLIC ${C_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VNT_COMPONENTS ${name})
  set_property(GLOBAL PROPERTY VNT_COMPONENT_${name}_DEPENDS ${C_DEPENDS})
  set_property(GLOBAL PROPERTY VNT_COMPONENT_${name}_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
