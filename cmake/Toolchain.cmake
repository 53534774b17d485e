# Compiler launcher, warnings and sanitizers shared by every target.

find_program(KL_CCACHE ccache)
if(KL_CCACHE)
  # Precompiled headers need these sloppiness settings or ccache never hits.
  set(KL_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${KL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KL_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KL_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(KL_SANITIZE)
  # Test build: Debug at -O1 keeps the sanitized suite fast enough.
  add_compile_options(-O1 -g -fno-omit-frame-pointer
                      -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

if(KL_BUILD_FUZZ)
  # Fuzz build: every translation unit gets AddressSanitizer and libFuzzer's
  # coverage instrumentation, so the fuzzers see into the engine; the fuzz
  # programs themselves add the libFuzzer driver (fuzz/CMakeLists.txt).
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KL_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address)
  add_link_options(-fsanitize=address)
endif()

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
