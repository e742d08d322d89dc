# The C++ runtime linked into the Linux programs, so that they start and exit
# about as fast as a C program: loading and relocating libstdc++ and libgcc_s
# at run time costs more instructions than converting the largest map. The C
# library stays shared: a fully static program gains next to nothing more,
# and the reliability tests slip their faults in by preloading a library into
# the tool's system calls, which only a shared C library lets them do.
if(UNIX AND NOT APPLE AND NOT MINGW AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(MAPUP4_STATIC_RUNTIME_DEFAULT ON)
else()
  set(MAPUP4_STATIC_RUNTIME_DEFAULT OFF)
endif()
option(MAPUP4_STATIC_RUNTIME
  "Link libstdc++ and libgcc into the programs instead of loading them at run time"
  ${MAPUP4_STATIC_RUNTIME_DEFAULT})

# Links `target` with the runtime chosen above.
function(mapup4_link_runtime target)
  if(MAPUP4_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
