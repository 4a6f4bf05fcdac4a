# The Windows release: one ZIP per architecture (cpack in build-win64/ or build-win32/) with
# the programs at its top, the README with the documents it links to, the licence and the
# examples, the problem matcher and the Vim compiler file in share/vorn as on Linux.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN *.md)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION examples FILES_MATCHING PATTERN *.txt)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vorn-problem-matcher.json DESTINATION share/vorn)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vim/compiler/vorn.vim DESTINATION share/vorn/vim/compiler)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VORN_ARCH win64)
else()
  set(VORN_ARCH win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_FILE_NAME vorn-${PROJECT_VERSION}-${VORN_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
