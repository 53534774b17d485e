# Compiler launcher, warnings and sanitizers shared by every target.

find_program(KL_CCACHE ccache)
if(KL_CCACHE)
  # Precompiled headers need these sloppiness settings or ccache never hits.
  set(KL_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${KL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KL_LAUNCHER})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang stamps its precompiled headers with their time; ccache needs them
    # without it to reuse anything compiled against one.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KL_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# One instrumented tree serves the tests and the fuzzers, so the engine is
# compiled once: with KL_SANITIZE every translation unit gets AddressSanitizer
# and UndefinedBehaviorSanitizer; with KL_BUILD_FUZZ the engine and the fuzz
# targets also get libFuzzer's coverage instrumentation (KL_COVERAGE_FLAGS,
# fuzzer-no-link). Test programs link the sanitizer runtimes only; the fuzz
# programs add libFuzzer's driver (fuzz/CMakeLists.txt). The engine runs at
# -O1, which keeps the sanitized suite fast; the test code itself is compiled
# at -O0 (tests/CMakeLists.txt), where most of the compile time went.
# Sanitizer reports need file and line only: line tables keep compiling and
# linking light (KL_FULL_DEBUG=ON for full debug information).
option(KL_FULL_DEBUG "Full debug information in the sanitized tree" OFF)
set(KL_COVERAGE_FLAGS "")
if(KL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KL_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(KL_SANITIZE ON)
  set(KL_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
endif()
if(KL_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT KL_FULL_DEBUG)
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g)
  endif()
  # The vptr check of UndefinedBehaviorSanitizer is left out: it cost a fifth
  # of the sanitized tree's compile time and slowed every virtual call, and
  # AddressSanitizer already reports the use of a freed or wrong-sized object
  # it would mostly catch.
  add_compile_options(-O1 -fno-omit-frame-pointer
                      -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined)
  # The test tree builds without a warning and stays so; the release tree
  # keeps warnings as warnings, so that a newer compiler on a user's machine
  # cannot stop the build.
  add_compile_options(-Werror)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# The sanitized programs each link the whole engine: LLVM's linker does that
# in a quarter of the time of the default one.
find_program(KL_LLD ld.lld)
if(KL_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_link_options(-fuse-ld=lld)
endif()

# Unity (jumbo) build of the sanitized tree: the .cpp files of a target are
# compiled in batches of KL_UNITY_BATCH, so the Qt, GoogleTest and engine
# headers are parsed once per batch rather than once per file. File-local
# names (static functions, anonymous namespaces, macros) must then be unique
# within a target (scripts/unity-check.sh checks that). KL_UNITY_BATCH=0
# compiles file by file.
set(KL_UNITY_BATCH 16 CACHE STRING "Files per unity batch in the sanitized tree (0: no unity build)")
if(KL_SANITIZE AND KL_UNITY_BATCH GREATER 0)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KL_UNITY_BATCH})
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

# Sources are globbed, and with Ninja automatic moc re-runs only when a file
# it already knew about changes: a Q_OBJECT class added to an existing build
# tree would never be moc'ed. When a target's source list changes, drop its
# moc time stamp so that the next build scans again.
function(kl_autogen_follow_sources target)
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  list(JOIN sources "\n" content)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.sources")
  set(old "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${list_file}" "${content}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()
