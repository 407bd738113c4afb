# orvel_library(<name> GLOBS <patterns...> [LINK <targets...>])
# Builds a static library from the files matching the patterns (relative to
# the current source directory). A library with no sources yet becomes an
# INTERFACE library so that dependants still configure.
function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "GLOBS;LINK" ${ARGN})
  set(patterns)
  foreach(g IN LISTS ARG_GLOBS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${g})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()
