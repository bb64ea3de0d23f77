# Installation and the Debian package. Every program of the project that is
# configured in this build is installed; a program added later only needs
# its name in this list.
include(GNUInstallDirs)

set(SPRITEDUMP_PROGRAMS spritedump spritekit)
# Deferred to the end of the top directory, so that programs added after
# this file was included are seen as well.
# `programs` builds just the installed programs (what the Windows build
# and the distribution need, without tests and tools).
function(spritedump_install_programs)
  add_custom_target(programs)
  foreach(program IN LISTS SPRITEDUMP_PROGRAMS)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      add_dependencies(programs ${program})
      if(NOT program STREQUAL "spritedump")
        list(APPEND others ${program})
      endif()
    endif()
  endforeach()
  if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    add_test(NAME install_into_prefix
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install.sh
                     ${PROJECT_BINARY_DIR} $<TARGET_FILE:spritedump> ${others})
  endif()
endfunction()
cmake_language(DEFER CALL spritedump_install_programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME spritedump)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "sprite exporter for Crystal and WZL game resource libraries")
set(CPACK_PACKAGE_DESCRIPTION
    "Exports the frames of Crystal (.lib) and WZL (.wzl/.wzx) libraries to PNG, JPEG or BMP files and animated GIFs.")
set(CPACK_PACKAGE_CONTACT "spritedump developers <spritedump@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_STRIP_FILES ON)
# The run-time dependencies come from the libraries the installed binaries
# actually link (dpkg-shlibdeps), so a new library of a program cannot be
# forgotten; scripts/check-deb.sh verifies the result.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
