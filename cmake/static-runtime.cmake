# How the Linux programs are linked, so that they start and exit about as fast
# as a C program: loading and relocating libstdc++ and libgcc_s at run time
# costs more instructions than converting the largest map (1,738,000 against
# 149,000 for a run without arguments, and some 1 ms of its 2 ms).
#
# MAPUP4_STATIC_RUNTIME (default on) links the C++ runtime in and keeps the C
# library shared: the reliability tests slip their faults into the tool's
# system calls by preloading a library, which only a shared C library lets
# them do. MAPUP4_FULLY_STATIC (default off) links the C library in too, for
# a release build without the tests: some 0.3 ms less per run, most of what
# separates a run without arguments from a static C program's.
# The sanitizers' runtimes are shared libraries: under MAPUP4_SANITIZE the
# programs are linked with the C++ runtime in at most.
if(UNIX AND NOT APPLE AND NOT MINGW AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(MAPUP4_STATIC_RUNTIME_DEFAULT ON)
else()
  set(MAPUP4_STATIC_RUNTIME_DEFAULT OFF)
endif()
option(MAPUP4_STATIC_RUNTIME
  "Link libstdc++ and libgcc into the programs instead of loading them at run time"
  ${MAPUP4_STATIC_RUNTIME_DEFAULT})
option(MAPUP4_FULLY_STATIC "Link the programs fully static (needs MAPUP4_TESTS=OFF)" OFF)

if(MAPUP4_FULLY_STATIC AND MAPUP4_SANITIZE)
  message(STATUS "MAPUP4_FULLY_STATIC ignored: the sanitizers need a shared C library")
elseif(MAPUP4_FULLY_STATIC AND MAPUP4_TESTS)
  message(FATAL_ERROR "MAPUP4_FULLY_STATIC needs MAPUP4_TESTS=OFF: the fault-injection "
                      "tests preload a library into the tool, which a static tool ignores")
endif()

# Links `target` as chosen above.
function(mapup4_link_runtime target)
  if(MAPUP4_FULLY_STATIC AND NOT MAPUP4_SANITIZE)
    target_link_options(${target} PRIVATE -static)
  elseif(MAPUP4_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
