# Cross-building the Windows host on Linux with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix).
# The posix thread model gives std::thread and std::mutex; everything is linked statically, so
# the executable needs nothing beside it but Windows itself (and the web engine's loader).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLIMO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELLIMO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLIMO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLIMO_MINGW_PREFIX}-windres)
set(CMAKE_AR ${PELLIMO_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PELLIMO_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${PELLIMO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests built here run under wine (see tests/win/).
find_program(PELLIMO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PELLIMO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/win/wine-run.sh)
endif()

# -O2 rather than CMake's -O3 for Release: GCC 12 at -O3 reports a false -Wrestrict inside
# std::string concatenation (libstdc++'s char_traits), which warnings-as-errors would turn into a
# failed build.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
