# Installs the build into a fresh staging folder, as a packager's
# cmake --install --prefix does, and checks that it holds exactly the files a
# player's system needs: the game, its manual page, its menu entry, its icon
# and its metainfo.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --prefix ${STAGE} failed: ${status}")
endif()
file(GLOB_RECURSE staged RELATIVE ${STAGE} ${STAGE}/*)
list(SORT staged)
set(expected
  ${BINDIR}/zarn
  ${MANDIR}/man6/zarn.6
  ${DATADIR}/applications/zarn.desktop
  ${DATADIR}/icons/hicolor/scalable/apps/zarn.svg
  ${DATADIR}/metainfo/example.c_seed_7836b148.zarn.metainfo.xml)
list(SORT expected)
if(NOT staged STREQUAL expected)
  message(FATAL_ERROR "staged: ${staged}\nexpected: ${expected}")
endif()
file(REMOVE_RECURSE ${STAGE})
