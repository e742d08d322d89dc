# How the programs are linked: MAPUP4_STATIC, one of
#   RUNTIME  libstdc++ and libgcc linked in, the C library shared (the
#            default for Linux with GCC or Clang);
#   ON       fully static (the default for MinGW, whose programs then need
#            no DLL beyond those of Windows itself, tests included);
#   OFF      everything loaded at run time (the default elsewhere).
#
# On Linux they start and exit about as fast as a C program only with the C++
# runtime in: loading and relocating libstdc++ and libgcc_s at run time costs
# more instructions than converting the largest map (1,738,000 against
# 149,000 for a run without arguments, and some 1 ms of its 2 ms). Fully
# static takes some 0.3 ms more off every run, but the reliability tests slip
# their faults into the tool's system calls by preloading a library, which
# only a shared C library lets them do: on Linux, ON is for a release build
# without the tests. The sanitizers' runtimes are shared libraries: under
# MAPUP4_SANITIZE the programs are linked with the C++ runtime in at most.
if(MINGW)
  set(MAPUP4_STATIC_DEFAULT ON)
elseif(UNIX AND NOT APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(MAPUP4_STATIC_DEFAULT RUNTIME)
else()
  set(MAPUP4_STATIC_DEFAULT OFF)
endif()
set(MAPUP4_STATIC ${MAPUP4_STATIC_DEFAULT} CACHE STRING
  "Link the programs statically: ON (fully), RUNTIME (the C++ runtime only) or OFF")
set_property(CACHE MAPUP4_STATIC PROPERTY STRINGS ON RUNTIME OFF)
if(NOT MAPUP4_STATIC MATCHES "^(ON|RUNTIME|OFF)$")
  message(FATAL_ERROR "MAPUP4_STATIC is ON, RUNTIME or OFF, not \"${MAPUP4_STATIC}\"")
endif()

set(MAPUP4_STATIC_LINK ${MAPUP4_STATIC})
if(MAPUP4_STATIC STREQUAL "ON" AND MAPUP4_SANITIZE)
  message(STATUS "MAPUP4_STATIC=ON taken as RUNTIME: the sanitizers need a shared C library")
  set(MAPUP4_STATIC_LINK RUNTIME)
elseif(MAPUP4_STATIC STREQUAL "ON" AND NOT MINGW AND BUILD_TESTING)
  message(FATAL_ERROR "MAPUP4_STATIC=ON needs BUILD_TESTING=OFF: the fault-injection "
                      "tests preload a library into the tool, which a static tool ignores")
endif()

# MinGW links every program so, the test programs too, which run under Wine
# where the compiler's DLLs are not.
if(MINGW AND MAPUP4_STATIC_LINK STREQUAL "ON")
  add_link_options(-static -static-libgcc -static-libstdc++)
elseif(MINGW AND MAPUP4_STATIC_LINK STREQUAL "RUNTIME")
  add_link_options(-static-libgcc -static-libstdc++)
endif()

# Links the program `target` as chosen above.
function(mapup4_link_runtime target)
  if(MINGW)
    return()  # linked so already, with every program
  elseif(MAPUP4_STATIC_LINK STREQUAL "ON")
    target_link_options(${target} PRIVATE -static)
  elseif(MAPUP4_STATIC_LINK STREQUAL "RUNTIME")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
