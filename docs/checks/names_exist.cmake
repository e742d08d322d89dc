# Fails unless every name of the code that the page DOC gives in backticks
# is still in the code, so that a function, type or file renamed or removed
# cannot stay named on the page.
#   cmake -DDOC=docs/design.md -DROOT=. -P docs/checks/names_exist.cmake
#
# A name of the code is a path with a folder (`replace/run_lock`,
# `tests/support/faults.h`), which must name a file or folder of ROOT, or of
# ROOT/src, with or without .h or .cpp after it; a file name (`pass.h`),
# which some file of src/ or tests/ must have; or an identifier that is
# qualified (`platform::KeptMark`), called (`Write()`), CamelCase
# (`ConverterMain`, `kMaxMaps`) or snake_case (`name_rules`), each of whose
# parts must be a whole word of a file of src/ or tests/. Anything else in
# backticks (`head`, `DB (10)`, `flush:folder`, the standard library's
# `std::` names) is no name of the code and is passed over.

if(NOT DOC OR NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DDOC=PAGE.md -DROOT=SOURCE_ROOT -P names_exist.cmake")
endif()

# Semicolons would split CMake lists; no name holds one.
function(read_text path out)
  file(READ "${path}" text)
  string(REPLACE ";" "," text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_text("${DOC}" page)
# A fenced block is a drawing or a transcript, not prose that names code.
string(REGEX REPLACE "```[^`]*```" "" page "${page}")
string(REGEX MATCHALL "`[^`\n]+`" spans "${page}")

file(GLOB_RECURSE code_files LIST_DIRECTORIES false
  "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/src/*.inc"
  "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp" "${ROOT}/tests/*.txt")
set(code " ")
set(file_names)
foreach(path IN LISTS code_files)
  read_text("${path}" text)
  string(APPEND code "${text}\n")
  get_filename_component(name "${path}" NAME)
  list(APPEND file_names "${name}")
endforeach()

set(identifier "[A-Za-z_][A-Za-z0-9_]*")
set(stale)
foreach(span IN LISTS spans)
  string(REGEX REPLACE "^`(.*)`$" "\\1" name "${span}")
  if(name MATCHES "^std::")
    continue()
  endif()
  if(name MATCHES "^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)+/?$")
    set(found FALSE)
    foreach(base "${ROOT}" "${ROOT}/src")
      foreach(suffix "" ".h" ".cpp")
        if(EXISTS "${base}/${name}${suffix}")
          set(found TRUE)
        endif()
      endforeach()
    endforeach()
    if(NOT found)
      list(APPEND stale "${name}")
    endif()
  elseif(name MATCHES "^[A-Za-z0-9_-]+\\.(h|cpp|inc)$")
    list(FIND file_names "${name}" at)
    if(at EQUAL -1)
      list(APPEND stale "${name}")
    endif()
  elseif(name MATCHES "^${identifier}(::${identifier})*(\\(\\))?$")
    string(REGEX REPLACE "\\(\\)$" "" bare "${name}")
    if(NOT (bare MATCHES "::" OR name MATCHES "\\(\\)$" OR bare MATCHES "^[A-Z][A-Za-z0-9_]*[a-z]"
            OR bare MATCHES "^[a-z][a-z0-9]*[A-Z]" OR bare MATCHES "^[a-z0-9]+_[a-z0-9_]+$"))
      continue()
    endif()
    string(REPLACE "::" ";" parts "${bare}")
    foreach(part IN LISTS parts)
      if(NOT code MATCHES "[^A-Za-z0-9_]${part}[^A-Za-z0-9_]")
        list(APPEND stale "${name}")
        break()
      endif()
    endforeach()
  endif()
endforeach()

if(stale)
  list(REMOVE_DUPLICATES stale)
  string(REPLACE ";" "\n  " stale "${stale}")
  message(FATAL_ERROR "${DOC} names what the code no longer has:\n  ${stale}")
endif()
