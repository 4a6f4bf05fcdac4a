# The man pages of the installed programs, generated in build/man/ whenever a program or the
# documentation changes: the synopsis and COMMAND LINE from --help, for vorn(1) the rest from
# the README's opening and the user documents of docs/. build/man/ holds each page as NAME.1 and, installed, NAME.1.gz (gzip -9n).
if(NOT TARGET vorn-manpage)
  return()
endif()

set(VORN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${VORN_MAN_DIR})
set(VORN_MAN_PAGES)

# vorn_man_page(PROGRAM SUMMARY SEE_ALSO [extra vorn-manpage arguments and their DEPENDS...])
function(vorn_man_page program summary see_also)
  set(page ${VORN_MAN_DIR}/${program}.1)
  add_custom_command(
    OUTPUT ${page} ${page}.gz
    COMMAND vorn-manpage --out ${page} --name ${program} --summary "${summary}"
            --program $<TARGET_FILE:${program}> --see-also "${see_also}" ${ARGN}
    COMMAND ${VORN_GZIP} -9nkf ${page}
    DEPENDS ${program} vorn-manpage ${CMAKE_SOURCE_DIR}/README.md ${VORN_USER_DOCS}
    COMMENT "Man page ${program}(1)"
    VERBATIM)
  set(VORN_MAN_PAGES ${VORN_MAN_PAGES} ${page}.gz PARENT_SCOPE)
endfunction()

# The README's sections are about getting started from the source; the page has the reference.
set(VORN_USER_DOCS)
foreach(topic running script-language checking ci board-model linux windows waveforms simulation)
  list(APPEND VORN_USER_DOCS ${CMAKE_SOURCE_DIR}/docs/${topic}.md)
endforeach()
list(TRANSFORM VORN_USER_DOCS PREPEND "--readme;" OUTPUT_VARIABLE VORN_USER_DOC_ARGS)
vorn_man_page(vorn "run scripts of commands against FPGA boards on a PC parallel port"
  "vorn-promgen(1), vorn-la2vcd(1), ghdl(1); the examples in ${CMAKE_INSTALL_FULL_DATADIR}/vorn/examples, the VHDL side and `run-sim` in ${CMAKE_INSTALL_FULL_DATADIR}/vorn/hdl, the README in ${CMAKE_INSTALL_FULL_DOCDIR}"
  --readme ${CMAKE_SOURCE_DIR}/README.md ${VORN_USER_DOC_ARGS}
  --skip "Getting the source" --skip "Two commands" --skip "A five-minute tour" --skip "Real boards"
  --skip "Documentation")
vorn_man_page(vorn-promgen "make the PROM hex file that vorn's config command downloads from an FPGA .bit file"
  "vorn(1): its config command runs the program that VORN_PROMGEN names.")
if(TARGET vorn-la2vcd)
  vorn_man_page(vorn-la2vcd "turn a logic-analyzer capture saved by vorn's la_read into a Value Change Dump"
    "vorn(1): la_read saves the captures, and la_read NAME.vcd writes the same dump.")
endif()
add_custom_target(manpages ALL DEPENDS ${VORN_MAN_PAGES})

install(FILES ${VORN_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
