# The include root of a module: "<module>/<header>.h" reaches the module's
# own headers and nothing else of the tree. Every target of the tree sees
# only the roots of what it links (PUBLIC where its headers include the
# module, PRIVATE where only its sources do), so the compiler refuses an
# include of a module the target does not link, as scripts/check-layers.sh
# refuses one the floor table does not allow.
#
#   spritedump_headers(target)
#
# called in the module's folder (lib/<module>, or game/constant/enum, whose
# headers are included by their path from the top). The root is a folder of
# the build tree holding one link, <module> -> the module's folder; a folder
# that holds other modules (lib/formats) links its own headers one by one,
# so that its root does not reach theirs.
function(spritedump_headers target)
  file(RELATIVE_PATH module ${PROJECT_SOURCE_DIR}/lib ${CMAKE_CURRENT_SOURCE_DIR})
  if(module MATCHES "^\\.\\.")
    file(RELATIVE_PATH module ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  string(REPLACE "/" "_" name ${module})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(GLOB nested ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  if(nested)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
    file(MAKE_DIRECTORY ${root}/${module})
    foreach(header IN LISTS headers)
      get_filename_component(file ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${module}/${file} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${module} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${module} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
