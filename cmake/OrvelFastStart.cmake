# Linking an executable for a fast start.
#
# Every start of orvel pays for the dynamic loader: mapping each shared
# library, relocating it and resolving its symbols, plus the page faults all
# of that causes. An executable that sets the target property
# ORVEL_FAST_START to ON therefore takes static copies of the libraries that
# it depends on where static archives exist:
#
#   - CPython (libpython3.X.a, which is not position independent, so the
#     executable is linked -no-pie), with the host's Python symbols exported
#     so that extension modules loaded from lib-dynload resolve against it;
#   - PCRE2, libcrypto, libedit (with libtinfo, libbsd and libmd), libexpat
#     and zlib;
#   - libstdc++ and libgcc.
#
# Only the Python API (Py*, _Py*) is exported: an extension module that brings
# its own libcrypto, libreadline or libz keeps its own copy instead of binding
# to the static one inside the executable.
#
# Any other target (test and benchmark binaries) links the shared libraries
# as before. The switch happens in the link interfaces of the project's
# libraries: a reference to, say, OpenSSL::Crypto becomes
#   $<IF:$<BOOL:$<TARGET_PROPERTY:ORVEL_FAST_START>>,orvel_static_crypto,OpenSSL::Crypto>
# which is evaluated for the executable being linked. pybind11::embed is
# replaced as a whole (pybind11's headers and the static CPython), so the
# shared libpython is not linked as well.
#
# Usage (after the libraries are defined):
#   orvel_fast_start_variants()                  # find the archives, once
#   orvel_fast_start_rewire(<dir>)               # libraries defined under <dir>
#   orvel_fast_start(<executable>)               # opt an executable in
#
# A component whose static archive is missing stays shared, with a message.

option(ORVEL_FAST_START "Link the orvel executable with static libraries for a fast start" ON)

# orvel_find_static(<var> <name>): the full path of lib<name>.a, or <var>-NOTFOUND.
function(orvel_find_static var name)
  find_library(${var} NAMES lib${name}.a HINTS ${ARGN})
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# orvel_static_variant(<original> <variant> ARCHIVES <names...> [SYSTEM <libs...>]
#                      [HINTS <dirs...>] [LINK <targets...>])
# Makes the INTERFACE target <variant> that links the static archives
# lib<name>.a (in order) and then SYSTEM libraries and LINK targets, and
# records that fast-start executables use it in place of <original>. Nothing
# is recorded when an archive is missing.
function(orvel_static_variant original variant)
  cmake_parse_arguments(ARG "" "" "ARCHIVES;SYSTEM;HINTS;LINK" ${ARGN})
  if(NOT TARGET ${original})
    return()
  endif()
  set(archives)
  foreach(name IN LISTS ARG_ARCHIVES)
    string(MAKE_C_IDENTIFIER "ORVEL_STATIC_${name}" var)
    orvel_find_static(${var} ${name} ${ARG_HINTS})
    if(NOT ${var})
      message(STATUS "orvel fast start: lib${name}.a not found, ${original} stays shared")
      return()
    endif()
    list(APPEND archives ${${var}})
  endforeach()
  add_library(${variant} INTERFACE)
  # The headers are the same as the original's.
  foreach(prop INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
    get_target_property(value ${original} ${prop})
    if(value)
      set_property(TARGET ${variant} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  target_link_libraries(${variant} INTERFACE ${archives} ${ARG_LINK} ${ARG_SYSTEM})
  set_property(GLOBAL APPEND PROPERTY ORVEL_FAST_START_ORIGINALS ${original})
  set_property(GLOBAL APPEND PROPERTY ORVEL_FAST_START_VARIANTS ${variant})
  list(JOIN archives ", " shown)
  message(STATUS "orvel fast start: ${original} -> ${shown}")
endfunction()

# The variants of the libraries orvel uses.
function(orvel_fast_start_variants)
  if(NOT ORVEL_FAST_START)
    return()
  endif()
  get_property(done GLOBAL PROPERTY ORVEL_FAST_START_DONE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY ORVEL_FAST_START_DONE ON)

  # CPython with the libraries of its built-in modules, as its build
  # configuration lists them (e.g. -lexpat -lz -ldl -lm).
  execute_process(
    COMMAND ${Python_EXECUTABLE} -c
      "import sysconfig as s; print(' '.join(s.get_config_var(k) or '' for k in ('LIBS', 'SYSLIBS', 'MODLIBS')))"
    OUTPUT_VARIABLE py_libs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE py_status)
  set(py_system)
  set(py_archives python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})
  if(py_status EQUAL 0)
    separate_arguments(py_words UNIX_COMMAND "${py_libs}")
    foreach(w IN LISTS py_words)
      if(w MATCHES "^-l(.+)$")
        set(lib ${CMAKE_MATCH_1})
        if(lib STREQUAL "expat" OR lib STREQUAL "z")
          # Linked statically when the archive exists.
          orvel_find_static(ORVEL_STATIC_${lib} ${lib})
          if(ORVEL_STATIC_${lib})
            list(APPEND py_archives ${lib})
            continue()
          endif()
        endif()
        list(APPEND py_system ${w})
      endif()
    endforeach()
  else()
    set(py_system -ldl -lm)
  endif()
  list(REMOVE_DUPLICATES py_archives)
  list(REMOVE_DUPLICATES py_system)
  get_filename_component(py_libdir "${Python_LIBRARY_RELEASE}" DIRECTORY)
  if(NOT py_libdir)
    list(GET Python_LIBRARIES 0 py_lib)
    get_filename_component(py_libdir "${py_lib}" DIRECTORY)
  endif()
  orvel_static_variant(pybind11::embed orvel_static_embed
    ARCHIVES ${py_archives} HINTS ${py_libdir} ${Python_LIBRARY_DIRS}
    LINK pybind11::pybind11 SYSTEM ${py_system} -lutil -lpthread)

  orvel_static_variant(PkgConfig::PCRE2 orvel_static_pcre2 ARCHIVES pcre2-8 HINTS ${PCRE2_LIBRARY_DIRS})
  get_filename_component(crypto_dir "${OPENSSL_CRYPTO_LIBRARY}" DIRECTORY)
  orvel_static_variant(OpenSSL::Crypto orvel_static_crypto ARCHIVES crypto HINTS ${crypto_dir}
                       SYSTEM -ldl -lpthread)
  orvel_static_variant(PkgConfig::LIBEDIT orvel_static_edit ARCHIVES edit tinfo bsd md
                       HINTS ${LIBEDIT_LIBRARY_DIRS})
endfunction()

# orvel_fast_start_rewire(<dir>): in the link interface of every library
# defined in <dir> and below, a reference to an original gets the choice
# between its static variant (fast-start executables) and itself.
function(orvel_fast_start_rewire dir)
  get_property(originals GLOBAL PROPERTY ORVEL_FAST_START_ORIGINALS)
  get_property(variants GLOBAL PROPERTY ORVEL_FAST_START_VARIANTS)
  if(NOT originals)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "LIBRARY$")
      continue()
    endif()
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    set(changed OFF)
    set(rewired)
    foreach(item IN LISTS links)
      list(FIND originals "${item}" at)
      if(at GREATER_EQUAL 0)
        list(GET variants ${at} variant)
        set(item "$<IF:$<BOOL:$<TARGET_PROPERTY:ORVEL_FAST_START>>,${variant},${item}>")
        set(changed ON)
      endif()
      list(APPEND rewired "${item}")
    endforeach()
    if(changed)
      set_property(TARGET ${t} PROPERTY INTERFACE_LINK_LIBRARIES "${rewired}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    orvel_fast_start_rewire(${sub})
  endforeach()
endfunction()

# orvel_fast_start(<executable>): static libraries (see above), static
# libstdc++ and libgcc, no PIE when CPython is static, the Python API exported.
function(orvel_fast_start target)
  if(NOT ORVEL_FAST_START)
    return()
  endif()
  set_target_properties(${target} PROPERTIES ORVEL_FAST_START ON)
  # The sanitizers' runtime replaces the C++ allocation functions: the
  # executable keeps the shared C++ runtime there.
  if(NOT ORVEL_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(TARGET orvel_static_embed)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-python-exports.list)
    file(WRITE ${list_file} "{\n  Py*;\n  _Py*;\n};\n")
    target_link_options(${target} PRIVATE -no-pie LINKER:--dynamic-list=${list_file})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list_file})
  endif()
endfunction()

# orvel_links_host(<var> <targets...>): TRUE in <var> when one of the
# targets is orvel_host or links it, directly or through other libraries.
function(orvel_links_host var)
  foreach(t IN LISTS ARGN)
    if(t STREQUAL "orvel_host")
      set(${var} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${t})
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
      if(links)
        orvel_links_host(found ${links})
        if(found)
          set(${var} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
  set(${var} FALSE PARENT_SCOPE)
endfunction()

# orvel_static_host(<executable>): for test and benchmark binaries. The
# direct compile path of orvel_host (src/host/compile_direct.cpp) calls the
# host's internal tree constructors, which only the static CPython exports,
# so a binary that links orvel_host takes the static CPython (and the other
# static variants) like the command, without the command's static
# libstdc++. Binaries without orvel_host, and builds without the static
# CPython (whose host has no direct path), are left as they are.
function(orvel_static_host target)
  if(NOT TARGET orvel_static_embed)
    return()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  orvel_links_host(needed ${links})
  if(NOT needed)
    return()
  endif()
  set_target_properties(${target} PROPERTIES ORVEL_FAST_START ON)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-python-exports.list)
  file(WRITE ${list_file} "{\n  Py*;\n  _Py*;\n};\n")
  target_link_options(${target} PRIVATE -no-pie LINKER:--dynamic-list=${list_file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list_file})
endfunction()
