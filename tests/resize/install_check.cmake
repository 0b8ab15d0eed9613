# Installs the build into a fresh staging directory through DESTDIR, as a
# packager would, and checks that the game and its manual page land in the
# places the build was configured with (BINDIR, MANDIR: usually bin and
# share/man under the prefix, games for a distribution) and nothing is
# written outside the stage.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE status
  OUTPUT_VARIABLE report
  ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${report}")
endif()

# Every file the install names must lie under the stage.
string(REGEX MATCHALL "-- (Installing|Up-to-date): [^\n]*" written "${report}")
if(NOT written)
  message(FATAL_ERROR "the install named no files:\n${report}")
endif()
foreach(line IN LISTS written)
  string(REGEX REPLACE "^-- [A-Za-z-]+: " "" path "${line}")
  string(FIND "${path}" "${STAGE}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside DESTDIR: ${path}")
  endif()
endforeach()

# Where a configured directory lands under the stage: relative to the prefix,
# or as it is when absolute.
function(staged_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    string(REGEX REPLACE "^/+" "" dir "${dir}")
  else()
    set(dir "usr/${dir}")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
staged_dir(bindir "${BINDIR}")
staged_dir(mandir "${MANDIR}")

foreach(pair "${bindir}/zarn=${BINARY}" "${mandir}/man6/zarn.6=${MANUAL}")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 installed)
  list(GET pair 1 original)
  if(NOT EXISTS ${STAGE}/${installed})
    message(FATAL_ERROR "missing after install: DESTDIR/${installed}\n${report}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${original} ${STAGE}/${installed}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "DESTDIR/${installed} is not a copy of ${original}")
  endif()
endforeach()

# The game keeps its execute permission.
execute_process(COMMAND test -x ${STAGE}/${bindir}/zarn RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "DESTDIR/${bindir}/zarn is not executable")
endif()
