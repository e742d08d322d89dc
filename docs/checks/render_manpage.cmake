# Renders the manual page PAGE with groff, every warning turned on, and fails
# on any warning: a page that groff warns about may come out garbled in
# another viewer. Says that it skips when groff is not installed.
#   cmake -DPAGE=docs/mapup4.1 -P docs/checks/render_manpage.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message("SKIPPED: groff is not installed, ${PAGE} was not rendered")
  return()
endif()

execute_process(
  COMMAND "${GROFF}" -man -ww -Tutf8 -z "${PAGE}"
  RESULT_VARIABLE status
  ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff (exit status ${status}) on ${PAGE}:\n${warnings}")
endif()
