# The Debian package (cpack -G DEB, or the `package` workflow preset): what `cmake --install`
# puts under /usr. Library dependencies come from dpkg-shlibdeps; GHDL, which only run-sim
# needs, is recommended.
set(VORN_PACKAGE_CONTACT "vorn maintainers <vorn@localhost>" CACHE STRING "Maintainer field of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
