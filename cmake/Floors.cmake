# The floors of the source tree, from the ground up, each a list of its sources: a floor uses
# only the floors below it. vorn_floor_sources(ROOT SYSTEM) sets VORN_FLOOR_<NAME> for each
# (SYSTEM: linux or windows, the folder of the system's own code) and VORN_FLOORS, their
# names in order. The main build makes a library of each; the fuzz build one of all.
function(vorn_floor_sources ROOT SYSTEM)
  set(floors common platform text trace report board datafiles vcd modules interpreter)
  file(GLOB common CONFIGURE_DEPENDS ${ROOT}/common/*.cpp)
  file(GLOB platform CONFIGURE_DEPENDS ${ROOT}/platform/*.cpp ${ROOT}/platform/${SYSTEM}/*.cpp)
  file(GLOB text CONFIGURE_DEPENDS ${ROOT}/text/*.cpp)
  # The port recording's text: written by --trace, read by the replay and vorn-trace.
  file(GLOB trace CONFIGURE_DEPENDS ${ROOT}/board/trace/*.cpp)
  file(GLOB report CONFIGURE_DEPENDS ${ROOT}/report/*.cpp)
  file(GLOB board CONFIGURE_DEPENDS ${ROOT}/board/*.cpp ${ROOT}/board/protocols/*.cpp ${ROOT}/board/model/*.cpp ${ROOT}/board/remote/*.cpp
       ${ROOT}/board/ports/*.cpp ${ROOT}/board/ports/${SYSTEM}/*.cpp)
  file(GLOB datafiles CONFIGURE_DEPENDS ${ROOT}/datafiles/*.cpp)
  # The waveform writer is one writer for la_read and vorn-la2vcd, which links it alone.
  set(vcd ${ROOT}/cores/LaVcdWriter.cpp)
  # The runner's declaration with the command operations of the modules.
  file(GLOB modules CONFIGURE_DEPENDS ${ROOT}/runner/*.cpp ${ROOT}/memory/*.cpp ${ROOT}/fpga/*.cpp ${ROOT}/cores/*.cpp)
  list(REMOVE_ITEM modules ${vcd})
  # The interpreter on top; main.cpp is the program's alone.
  file(GLOB interpreter CONFIGURE_DEPENDS ${ROOT}/script/*.cpp ${ROOT}/script/commands/*.cpp)
  list(REMOVE_ITEM interpreter ${ROOT}/script/main.cpp)
  foreach(floor IN LISTS floors)
    string(TOUPPER ${floor} upper)
    set(VORN_FLOOR_${upper} ${${floor}} PARENT_SCOPE)
  endforeach()
  set(VORN_FLOORS ${floors} PARENT_SCOPE)
endfunction()
