# vorn(1), vorn-promgen(1) and vorn-la2vcd(1), generated in build/man/ whenever a program or the README
# changes: the synopsis and COMMAND LINE from --help, the rest from the README's sections.
if(NOT TARGET vorn-manpage)
  return()
endif()

set(VORN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${VORN_MAN_DIR})
# README sections about building from source have no place in the page of the installed tool.
set(VORN_MAN_SKIP
  --skip "Getting the source" --skip "Two commands" --skip "Installing" --skip "The Debian package"
  --skip "Layout of the source")

add_custom_command(
  OUTPUT ${VORN_MAN_DIR}/vorn.1
  COMMAND vorn-manpage --out ${VORN_MAN_DIR}/vorn.1 --name vorn
          --summary "run scripts of commands against FPGA boards on a PC parallel port"
          --program $<TARGET_FILE:vorn> --readme ${CMAKE_SOURCE_DIR}/README.md ${VORN_MAN_SKIP}
          --see-also "vorn-promgen(1), vorn-la2vcd(1), ghdl(1); the examples in ${CMAKE_INSTALL_FULL_DATADIR}/vorn/examples, the VHDL side and `run-sim` in ${CMAKE_INSTALL_FULL_DATADIR}/vorn/hdl, the README in ${CMAKE_INSTALL_FULL_DOCDIR}"
  DEPENDS vorn vorn-manpage ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "Man page vorn(1)"
  VERBATIM)
add_custom_command(
  OUTPUT ${VORN_MAN_DIR}/vorn-promgen.1
  COMMAND vorn-manpage --out ${VORN_MAN_DIR}/vorn-promgen.1 --name vorn-promgen
          --summary "make the PROM hex file that vorn's config command downloads from an FPGA .bit file"
          --program $<TARGET_FILE:vorn-promgen>
          --see-also "vorn(1): its config command runs the program that VORN_PROMGEN names."
  DEPENDS vorn-promgen vorn-manpage
  COMMENT "Man page vorn-promgen(1)"
  VERBATIM)
set(VORN_MAN_PAGES ${VORN_MAN_DIR}/vorn.1 ${VORN_MAN_DIR}/vorn-promgen.1)
if(TARGET vorn-la2vcd)
  add_custom_command(
    OUTPUT ${VORN_MAN_DIR}/vorn-la2vcd.1
    COMMAND vorn-manpage --out ${VORN_MAN_DIR}/vorn-la2vcd.1 --name vorn-la2vcd
            --summary "turn a logic-analyzer capture saved by vorn's la_read into a Value Change Dump"
            --program $<TARGET_FILE:vorn-la2vcd>
            --see-also "vorn(1): la_read saves the captures, and la_read NAME.vcd writes the same dump."
    DEPENDS vorn-la2vcd vorn-manpage
    COMMENT "Man page vorn-la2vcd(1)"
    VERBATIM)
  list(APPEND VORN_MAN_PAGES ${VORN_MAN_DIR}/vorn-la2vcd.1)
endif()
add_custom_target(manpages ALL DEPENDS ${VORN_MAN_PAGES})

install(FILES ${VORN_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
