# The fuzz build (ORVEL_FUZZ): the libraries that need no host, instrumented
# for libFuzzer and built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the harnesses of tests/fuzz. Any sanitizer finding aborts the run.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ORVEL_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(ORVEL_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(${ORVEL_SANITIZERS} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
add_link_options(${ORVEL_SANITIZERS})
# The agreement checks over the grammar's declarations (frontend/grammar.cpp)
# take more constant-evaluation steps than clang allows by default.
add_compile_options(-fconstexpr-steps=100000000)

add_subdirectory(src/base)
add_subdirectory(src/lalr)
add_subdirectory(src/lexer)
add_subdirectory(src/ast)
add_subdirectory(src/frontend)
add_subdirectory(src/lsp)
add_subdirectory(tests/fuzz)
