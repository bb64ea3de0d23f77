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
  add_dependencies(programs changelog)  # installed beside them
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
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog as Debian keeps it, compressed the way it asks (no name or
# time in the gzip header, so the package is the same from build to build).
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Manual pages (from the programs' own help, with help2man) and shell
# completion (from spritekit's command table), made by running the programs
# that were just built; a cross build cannot run them and goes without.
find_program(HELP2MAN help2man)
if(NOT CMAKE_CROSSCOMPILING AND TARGET spritekit)
  set(SPRITEKIT_COMPLETION ${PROJECT_BINARY_DIR}/completion)
  add_custom_command(
    OUTPUT ${SPRITEKIT_COMPLETION}/spritekit ${SPRITEKIT_COMPLETION}/_spritekit
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SPRITEKIT_COMPLETION}
    COMMAND $<TARGET_FILE:spritekit> completion bash > ${SPRITEKIT_COMPLETION}/spritekit
    COMMAND $<TARGET_FILE:spritekit> completion zsh > ${SPRITEKIT_COMPLETION}/_spritekit
    DEPENDS spritekit
    COMMENT "Writing spritekit's shell completion")
  add_custom_target(completion ALL DEPENDS ${SPRITEKIT_COMPLETION}/spritekit ${SPRITEKIT_COMPLETION}/_spritekit)
  install(FILES ${SPRITEKIT_COMPLETION}/spritekit DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${SPRITEKIT_COMPLETION}/_spritekit DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  if(HELP2MAN)
    set(SPRITEDUMP_MAN ${PROJECT_BINARY_DIR}/man/man1)
    # The pages take their exit statuses and examples from the docs.
    file(GLOB SPRITEDUMP_MAN_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/spritedump.md
         ${PROJECT_SOURCE_DIR}/docs/spritekit*.md)
    add_custom_command(
      OUTPUT ${SPRITEDUMP_MAN}/.made
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${SPRITEDUMP_MAN}
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/make-manpages.sh $<TARGET_FILE:spritedump> $<TARGET_FILE:spritekit>
              ${PROJECT_VERSION} ${SPRITEDUMP_MAN}
      COMMAND ${CMAKE_COMMAND} -E touch ${SPRITEDUMP_MAN}/.made
      DEPENDS spritedump spritekit ${PROJECT_SOURCE_DIR}/scripts/make-manpages.sh ${SPRITEDUMP_MAN_DOCS}
              ${PROJECT_SOURCE_DIR}/README.md
      COMMENT "Writing the manual pages")
    add_custom_target(manpages ALL DEPENDS ${SPRITEDUMP_MAN}/.made)
    install(DIRECTORY ${SPRITEDUMP_MAN}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1.gz")
  else()
    message(STATUS "help2man not found: no manual pages")
  endif()
endif()

set(CPACK_PACKAGE_NAME spritedump)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tools for the sprite libraries of a 2-D online role-playing game")
set(CPACK_PACKAGE_DESCRIPTION
    "Two programs for the sprite libraries of a 2-D online role-playing game:
Crystal (.lib), WZL (.wzl with .wzx) and WIL (.wil with .wix).
.
spritedump exports the frames of Crystal and WZL libraries to PNG, JPEG or
BMP files, at their own size or on a common canvas, and to animated GIFs,
on the game's palette, with Chinese messages.
.
spritekit reads every format as game clients store it and gives the frames
in true colour with their drawing offsets: info, export to PNG with
frames.json, sprite sheets with their JSON, animations as APNG, WebP or
GIF, and packing an edited folder back into a library.")
set(CPACK_PACKAGE_CONTACT "spritedump developers <spritedump@example.org>")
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
