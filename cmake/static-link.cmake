# How the programs are linked: MAPUP4_STATIC, one of
#   ON       fully static (the default for MinGW, whose programs then need
#            no DLL beyond those of Windows itself, tests included, and for
#            Linux with GCC or Clang where the C library has a static
#            archive);
#   RUNTIME  libstdc++ and libgcc linked in, the C library shared (the
#            Linux default where the C library has no static archive, and
#            what ON becomes under MAPUP4_SANITIZE);
#   OFF      everything loaded at run time (the default elsewhere).
#
# On Linux a program starts and exits about as fast as a C program only with
# the C++ runtime in: loading and relocating libstdc++ and libgcc_s at run
# time costs more instructions than converting the largest map (1,738,000
# against 149,000 for a run without arguments, some 1 ms of its 2 ms), and
# the shared C library costs the rest of the loader's work: fully static, a
# run on one small map takes 1.13 ms against 1.46 ms, on the largest map 3.77
# against 4.12 ms (tmpfs, runs interleaved, medians). The fault tests need no shared C library: they replace the
# platform's system calls in process (mapup4-faults). The sanitizers'
# runtimes are shared libraries: under MAPUP4_SANITIZE the programs are
# linked with the C++ runtime in at most.
include(CheckCXXSourceCompiles)
if(MINGW)
  set(MAPUP4_STATIC_DEFAULT ON)
elseif(UNIX AND NOT APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("int main() { return 0; }" MAPUP4_STATIC_C_LIBRARY)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(MAPUP4_STATIC_C_LIBRARY)
    set(MAPUP4_STATIC_DEFAULT ON)
  else()
    set(MAPUP4_STATIC_DEFAULT RUNTIME)
  endif()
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
elseif(MAPUP4_STATIC STREQUAL "ON" AND NOT MINGW AND UNIX AND NOT APPLE
       AND DEFINED MAPUP4_STATIC_C_LIBRARY AND NOT MAPUP4_STATIC_C_LIBRARY)
  message(FATAL_ERROR "MAPUP4_STATIC=ON needs the C library's static archive (libc.a), "
                      "which the compiler cannot link here; use RUNTIME")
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
