# What makes a build cheaper without changing what it checks: debug information as line tables
# only, precompiled headers for what every test includes, and warnings as errors where asked.

option(LUMORA_WERROR "Treat compiler warnings as errors (CI's release build)" OFF)
if(LUMORA_WERROR)
    add_compile_options(-Werror)
endif()

# Line tables (-g1) are all a sanitizer report or a backtrace needs (functions, files, lines);
# full debug information makes an instrumented compile about a third slower. TESTS keeps the
# full information for the programs and libraries and gives the test executables line tables.
set(LUMORA_LINE_TABLES "OFF" CACHE STRING "Debug information as line tables only: OFF, TESTS or ALL")
set_property(CACHE LUMORA_LINE_TABLES PROPERTY STRINGS OFF TESTS ALL)
if(LUMORA_LINE_TABLES STREQUAL "ALL")
    # The later -g level wins over the build type's -g.
    add_compile_options(-g1)
endif()

# Every test parses GoogleTest and the standard library, most parse nlohmann-json, and every
# window test parses Qt Widgets; a precompiled header parses each of them once per build. Off by
# default: a test's time goes into code generation (about 10% is parsing with gcc, less under the
# sanitizers), gcc 12 reports false array-bounds warnings from inside the standard library's
# strings through it, and the header's image holds the build folder's path, so another checkout
# finds none of its tests in the compiler cache.
option(LUMORA_PCH "Precompile the headers the tests share" OFF)

# The compiler cache only reuses compiles that include a precompiled header when told that the
# header's macros and time stamps may be trusted; without this every test compile misses.
if(LUMORA_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

# Unity builds compile a library's sources a few at a time as one file, so the headers they share
# are parsed once per batch. Off by default and in CI's release build, which then still compiles
# each file on its own and so catches a file that leans on another's includes; the sanitizer and
# Windows builds of CI turn it on.
option(LUMORA_UNITY "Unity builds of the libraries and programs" OFF)
if(LUMORA_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()
