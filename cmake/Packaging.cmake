# The Debian package (cpack -G DEB, or the `package` workflow preset): what `cmake --install`
# puts under /usr. Library dependencies come from dpkg-shlibdeps; GHDL, which only run-sim
# needs, is recommended. lintian finds no error in it (tests/install/package_test.sh).
# The default contact is a placeholder in the reserved .invalid domain: a real release names
# its maintainer with -DVORN_PACKAGE_CONTACT.
set(VORN_PACKAGE_CONTACT "vorn maintainers <vorn@maintainers.invalid>" CACHE STRING "Maintainer field of the package")
# Build trees configured before keep the earlier placeholder, whose host lintian rejects.
if(VORN_PACKAGE_CONTACT STREQUAL "vorn maintainers <vorn@localhost>")
  set_property(CACHE VORN_PACKAGE_CONTACT PROPERTY VALUE "vorn maintainers <vorn@maintainers.invalid>")
endif()
# The packaging's own revision of a release: the package is PROJECT_VERSION-REVISION, which
# makes its changelog changelog.Debian.gz (the name for a package of an upstream release).
set(VORN_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the package")
set(VORN_PACKAGE_VERSION ${PROJECT_VERSION}-${VORN_PACKAGE_REVISION})

# The changelog: one entry for this version, dated by SOURCE_DATE_EPOCH when the build sets
# it, else by the last commit (the same source gives the same file), else by the configure
# time; gzip -9n like the man pages.
set(VORN_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
set(VORN_DATE_FORMAT "%a, %d %b %Y %H:%M:%S +0000")
find_package(Git QUIET)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE VORN_COMMIT_TIME RESULT_VARIABLE VORN_GIT_RESULT
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(VORN_GIT_RESULT EQUAL 0 AND VORN_COMMIT_TIME MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${VORN_COMMIT_TIME})
  string(TIMESTAMP VORN_CHANGELOG_DATE "${VORN_DATE_FORMAT}" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP VORN_CHANGELOG_DATE "${VORN_DATE_FORMAT}" UTC)
endif()
# Written at generate time, and only when its text changes.
file(GENERATE OUTPUT ${VORN_DEBIAN_DIR}/changelog.Debian CONTENT
"vorn (${VORN_PACKAGE_VERSION}) unstable; urgency=medium

  * vorn ${PROJECT_VERSION}, packaged with CPack from the vorn source tree.

 -- ${VORN_PACKAGE_CONTACT}  ${VORN_CHANGELOG_DATE}
")
add_custom_command(
  OUTPUT ${VORN_DEBIAN_DIR}/changelog.Debian.gz
  COMMAND ${VORN_GZIP} -9nkf ${VORN_DEBIAN_DIR}/changelog.Debian
  DEPENDS ${VORN_DEBIAN_DIR}/changelog.Debian
  COMMENT "changelog.Debian.gz"
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${VORN_DEBIAN_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${VORN_DEBIAN_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VORN_PACKAGE_REVISION})
set(CPACK_PACKAGE_CONTACT ${VORN_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs scripts of commands against FPGA boards on a PC parallel port")
# The package installs under /usr; the `package` preset configures that prefix too, so that the
# paths the man pages name are those of the package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ghdl)
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "vorn configures the FPGA of XSV300, XSV800 and XSB boards from a bitstream,
reads and writes the board's address space, moves blocks to and from data
files, drives a logic-analyzer core and an I2C controller core, and branches
on a status register. A built-in board model answers as the boards do, so
scripts run without hardware. In simulation mode the bus operations become
test vectors for a VHDL simulation of the board; run-sim plays them in GHDL.")
include(CPack)
