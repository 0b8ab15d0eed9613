# The one version is project()'s: the Debian changelog's latest entry, the
# package names the README gives, the configured manual page's footer and the
# metainfo's latest release must all carry it, so that a new version changed
# in one place fails here.

# Fails unless TEXT matches PATTERN, whose first group is the version, and
# that version is project()'s; WHERE names the text in the message.
function(expect_version where text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${where} names no version where expected: ${text}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "${where} is at ${CMAKE_MATCH_1}, project() at ${VERSION}")
  endif()
endfunction()

file(STRINGS ${SOURCE}/debian/changelog top LIMIT_COUNT 1)
expect_version("debian/changelog's first entry" "${top}" "^zarn \\(([^)]+)\\) ")

file(READ ${SOURCE}/README.md readme)
string(REGEX MATCHALL "zarn_[0-9][^_ ]*_" names "${readme}")
if(NOT names)
  message(FATAL_ERROR "README.md names no package file zarn_<version>_<arch>.deb")
endif()
foreach(name IN LISTS names)
  if(NOT name STREQUAL "zarn_${VERSION}_")
    message(FATAL_ERROR "README.md names ${name}, project() is at ${VERSION}")
  endif()
endforeach()

file(STRINGS ${MANUAL} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"Zarn ${VERSION}\"")
  message(FATAL_ERROR "the manual page's footer does not carry ${VERSION}: ${title}")
endif()

file(STRINGS ${SOURCE}/desktop/example.c_seed_7836b148.zarn.metainfo.xml release
  REGEX "<release " LIMIT_COUNT 1)
expect_version("the metainfo's latest release" "${release}" "<release version=\"([^\"]+)\"")
