# The SDK is built as one component per source folder. Each component is an
# object library `vnt_<name>` that sees only its own headers and those of the
# components it declares (transitively): a lower layer cannot include a higher
# one. `vnt_sdk` and `plugin_vntsdk` collect every component.
#
# vnt_component(<name> SOURCES <file>... [DEPENDS <component>...] [LIBS <target>...]
#               [HEADERS <include/ folder>...] [FOLDERS <repository folder>...])
#
#   SOURCES  the folder's sources (relative to the folder).
#   DEPENDS  the components it builds on.
#   LIBS     outside libraries it links (imported targets), handed on to users.
#   HEADERS  public header folders it owns under include/ (lang, util, vnt, ...).
#   FOLDERS  repository folders whose headers it owns, as they are included
#            ("core", "source/pf"); the calling folder by default.
#
# Each component gets a header view: a folder of links in the build tree,
# `layers/<name>`, holding only its own header folders under the names they are
# included by. Its include path is its view plus the views of its dependencies.

set(VNT_LAYERS_DIR ${CMAKE_BINARY_DIR}/layers)

function(_vnt_link_view view name target)
  get_filename_component(parent ${view}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${target} ${view}/${name} SYMBOLIC)
endfunction()

function(vnt_component name)
  cmake_parse_arguments(C "" "" "SOURCES;DEPENDS;LIBS;HEADERS;FOLDERS" ${ARGN})
  if(NOT C_SOURCES)
    message(FATAL_ERROR "vnt_component(${name}): no SOURCES")
  endif()
  get_property(known GLOBAL PROPERTY VNT_COMPONENTS)
  if(name IN_LIST known)
    message(FATAL_ERROR "vnt_component(${name}): declared twice")
  endif()
  foreach(dep ${C_DEPENDS})
    if(NOT dep IN_LIST known)
      message(FATAL_ERROR "vnt_component(${name}): depends on '${dep}', which is not declared before it")
    endif()
  endforeach()

  if(NOT C_FOLDERS)
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(C_FOLDERS ${here})
  endif()
  set(view ${VNT_LAYERS_DIR}/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${C_FOLDERS})
    _vnt_link_view(${view} ${folder} ${PROJECT_SOURCE_DIR}/${folder})
  endforeach()
  foreach(folder ${C_HEADERS})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/include/${folder})
      message(FATAL_ERROR "vnt_component(${name}): no folder include/${folder}")
    endif()
    _vnt_link_view(${view} ${folder} ${PROJECT_SOURCE_DIR}/include/${folder})
  endforeach()

  add_library(vnt_${name} OBJECT ${C_SOURCES})
  target_include_directories(vnt_${name} PUBLIC ${view} ${VNT_GENERATED_DIR})
  foreach(dep ${C_DEPENDS})
    target_link_libraries(vnt_${name} PUBLIC vnt_${dep})
  endforeach()
  target_link_libraries(vnt_${name} PUBLIC ${C_LIBS})
  vnt_target_warnings(vnt_${name})

  set_property(GLOBAL APPEND PROPERTY VNT_COMPONENTS ${name})
endfunction()

# Collects every component into `target` (the static archive of the SDK).
function(vnt_collect_components target)
  get_property(components GLOBAL PROPERTY VNT_COMPONENTS)
  foreach(name ${components})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:vnt_${name}>)
    get_target_property(libs vnt_${name} INTERFACE_LINK_LIBRARIES)
    foreach(lib ${libs})
      if(NOT lib MATCHES "^vnt_")
        target_link_libraries(${target} PUBLIC ${lib})
      endif()
    endforeach()
  endforeach()
  # Tests and tools inside the tree see every component's headers.
  add_library(vnt_internal INTERFACE)
  foreach(name ${components})
    target_include_directories(vnt_internal INTERFACE ${VNT_LAYERS_DIR}/${name})
  endforeach()
  target_link_libraries(vnt_internal INTERFACE ${target})
endfunction()
