# The man pages, generated in build/man/ whenever a program or the documentation changes: each
# page from its Markdown document in docs/ (which may bring in other documents), a program's
# synopsis from its --help. build/man/ holds each page as NAME.N and, installed, NAME.N.gz
# (gzip -9n).
if(NOT TARGET vorn-manpage)
  return()
endif()

set(VORN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${VORN_MAN_DIR})
file(GLOB VORN_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
set(VORN_MAN_PAGES)

# vorn_man_page(NAME SECTION DOCUMENT SUMMARY [PROGRAM target-or-path])
function(vorn_man_page name section document summary)
  cmake_parse_arguments(PAGE "" "PROGRAM" "" ${ARGN})
  set(page ${VORN_MAN_DIR}/${name}.${section})
  set(program_args)
  set(program_depends)
  if(TARGET ${PAGE_PROGRAM})
    set(program_args --program $<TARGET_FILE:${PAGE_PROGRAM}>)
    set(program_depends ${PAGE_PROGRAM})
  elseif(PAGE_PROGRAM)
    set(program_args --program ${PAGE_PROGRAM})
    set(program_depends ${PAGE_PROGRAM})
  endif()
  add_custom_command(
    OUTPUT ${page} ${page}.gz
    COMMAND vorn-manpage --out ${page} --name ${name} --section ${section} --summary "${summary}"
            --footer "vorn ${PROJECT_VERSION}" --source ${CMAKE_SOURCE_DIR}/docs/${document} ${program_args}
            --define DATADIR=${CMAKE_INSTALL_FULL_DATADIR} --define DOCDIR=${CMAKE_INSTALL_FULL_DOCDIR}
            --define BINDIR=${CMAKE_INSTALL_FULL_BINDIR} --define BUG_REPORT=${VORN_BUG_REPORT}
    COMMAND ${VORN_GZIP} -9nkf ${page}
    DEPENDS ${program_depends} vorn-manpage ${VORN_DOCS}
    COMMENT "Man page ${name}(${section})"
    VERBATIM)
  set(VORN_MAN_PAGES ${VORN_MAN_PAGES} ${page}.gz PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

vorn_man_page(vorn 1 running.md "run scripts of commands against FPGA boards on a PC parallel port" PROGRAM vorn)
vorn_man_page(vorn-script 5 script-language.md "the script language of vorn")
vorn_man_page(vorn-promgen 1 vorn-promgen.md
  "make the PROM hex file that vorn's config command downloads from an FPGA .bit file" PROGRAM vorn-promgen)
vorn_man_page(vorn-la2vcd 1 vorn-la2vcd.md
  "turn a logic-analyzer capture saved by vorn's la_read into a Value Change Dump" PROGRAM vorn-la2vcd)
vorn_man_page(vorn-trace 1 vorn-trace.md "show port recordings of vorn --trace and compare two of them"
  PROGRAM vorn-trace)
vorn_man_page(vorn-sim 1 vorn-sim.md "play vorn's test vectors against a VHDL board design in GHDL"
  PROGRAM ${CMAKE_SOURCE_DIR}/hdl/run-sim)
add_custom_target(manpages ALL DEPENDS ${VORN_MAN_PAGES})
