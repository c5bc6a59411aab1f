# quarn_export_headers(<target>)
#
# A library's include folder holds only its own folder: <build>/include/<target>/<path>, where
# <path> is the library's folder below src/ or app/ (auth/core for src/auth/core) and links to
# it, so every include keeps its spelling ("auth/core/accounts.h"). A library sees the folders of
# what it links, and nothing else: an include of a layer the library does not link fails to
# compile. (scripts/check-layers holds the links, and the includes, to the layer map.)
#
# A sub-folder with a CMakeLists.txt of its own is another library and stays out: the folder is
# then made here and each other entry linked on its own, and the build looks again when an entry
# is added.
function(quarn_export_headers target)
  set(source ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  string(REGEX REPLACE "^(src|app)/" "" path "${rel}")
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(exported ${root}/${path})
  # Made afresh at every configuration; removing a link never touches what it names.
  file(REMOVE_RECURSE ${root})

  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
  set(kept "")
  foreach(entry IN LISTS entries)
    if(EXISTS ${source}/${entry}/CMakeLists.txt)
      continue()
    endif()
    list(APPEND kept ${entry})
  endforeach()

  list(LENGTH entries all)
  list(LENGTH kept linked)
  if(all EQUAL linked)
    get_filename_component(parent ${exported} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${exported} SYMBOLIC)
  else()
    file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${source}/*)
    file(MAKE_DIRECTORY ${exported})
    foreach(entry IN LISTS kept)
      file(CREATE_LINK ${source}/${entry} ${exported}/${entry} SYMBOLIC)
    endforeach()
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
