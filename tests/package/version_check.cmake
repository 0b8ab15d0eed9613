# The one version is project()'s: the Debian changelog's latest entry, the
# package names the README gives and the configured manual page's footer must
# all carry it, so that a new version changed in one place fails here.
file(STRINGS ${SOURCE}/debian/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^zarn \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog does not start with a zarn entry: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog is at ${CMAKE_MATCH_1}, project() at ${VERSION}")
endif()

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
