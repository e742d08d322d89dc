# Fails unless the manual page PAGE lists exactly the failure reports (tag,
# number, text) of the README's "| report | meaning |" table, so that neither
# gains a report the other lacks.
#   cmake -DREADME=README.md -DPAGE=docs/mapup4.1 -P docs/checks/reports_match_readme.cmake
#
# The README's first column holds exactly one report per row, as
#   `MAP (0): unable to open MAP file`
# (N standing for the element number of the two overflow reports).
# The manual page gives every report as the tag of a .TP paragraph in its
# DIAGNOSTICS section, in any of man's font macros.

# Semicolons would split CMake lists; no report holds one.
function(read_text path out)
  file(READ "${path}" text)
  string(REPLACE ";" "," text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(report_pattern "^([A-Z]+) \\(([0-9]+|N)\\): (.+)$")

function(readme_reports path out)
  read_text("${path}" text)
  string(FIND "${text}" "\n| report | meaning |\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${path}: no \"| report | meaning |\" table")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(REGEX MATCH "^\n(\\|[^\n]*\n)+" table "${text}")
  string(REGEX MATCHALL "\\|[^\n]*" rows "${table}")
  list(REMOVE_AT rows 0 1)  # the heading and its rule
  set(reports)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^\\| ([^|]*) \\|")
      message(FATAL_ERROR "${path}: a row without a first column: ${row}")
    endif()
    if(NOT CMAKE_MATCH_1 MATCHES "^`([A-Z]+ \\(([0-9]+|N)\\): [^`]+)`$")
      message(FATAL_ERROR "${path}: not one report in the row ${row}")
    endif()
    list(APPEND reports "${CMAKE_MATCH_1}")
  endforeach()
  set(${out} "${reports}" PARENT_SCOPE)
endfunction()

# The text that a line of roff shows: a font macro's arguments, joined with
# blanks (.B, .I) or run together (.BI, .IR and the other alternations),
# without font changes and with the escapes a report may use resolved.
function(roff_text line out)
  if(line MATCHES "^\\.([BIR][BIR]?)( (.*))?$")
    set(macro "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "\"[^\"]*\"|[^ ]+" arguments "${CMAKE_MATCH_3}")
    set(parts)
    foreach(argument IN LISTS arguments)
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" argument "${argument}")
      list(APPEND parts "${argument}")
    endforeach()
    string(LENGTH "${macro}" length)
    if(length EQUAL 1)
      list(JOIN parts " " line)
    else()
      list(JOIN parts "" line)
    endif()
  endif()
  string(REGEX REPLACE "\\\\f([BIRP]|\\(..)" "" line "${line}")
  string(REPLACE "\\-" "-" line "${line}")
  string(REPLACE "\\&" "" line "${line}")
  string(REPLACE "\\%" "" line "${line}")
  string(REPLACE "\\e" "\\" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

function(manpage_reports path out)
  read_text("${path}" text)
  if(NOT text MATCHES "\n\\.SH DIAGNOSTICS\n(.*)")
    message(FATAL_ERROR "${path}: no DIAGNOSTICS section")
  endif()
  string(REGEX REPLACE "\n\\.SH .*" "" section "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "(^|\n)\\.TP\n[^\n]+" paragraphs "${section}")
  set(reports)
  foreach(paragraph IN LISTS paragraphs)
    string(REGEX REPLACE "^\n?\\.TP\n" "" line "${paragraph}")
    roff_text("${line}" shown)
    if(shown MATCHES "${report_pattern}")
      list(APPEND reports "${shown}")
    endif()
  endforeach()
  set(${out} "${reports}" PARENT_SCOPE)
endfunction()

readme_reports("${README}" in_readme)
manpage_reports("${PAGE}" in_page)
foreach(side in_readme in_page)
  if(NOT ${side})
    message(FATAL_ERROR "No report found in ${README} or ${PAGE}: the check reads neither")
  endif()
endforeach()

set(only_readme ${in_readme})
set(only_page ${in_page})
list(REMOVE_ITEM only_readme ${in_page})
list(REMOVE_ITEM only_page ${in_readme})
list(SORT in_readme)
list(SORT in_page)
if(only_readme OR only_page OR NOT in_readme STREQUAL in_page)
  foreach(side only_readme only_page)
    if(NOT ${side})
      set(${side} "(none: a report is listed more often on one side)")
    endif()
  endforeach()
  list(JOIN only_readme "\n  " only_readme)
  list(JOIN only_page "\n  " only_page)
  list(JOIN in_readme "\n  " in_readme)
  list(JOIN in_page "\n  " in_page)
  message(FATAL_ERROR "The reports of ${README} and ${PAGE} differ.\n"
    "Only in the README:\n  ${only_readme}\nOnly in the manual page:\n  ${only_page}\n"
    "README:\n  ${in_readme}\nManual page:\n  ${in_page}")
endif()
list(LENGTH in_readme count)
message("${count} reports agree")
