# quarn_write_link_map(): <build>/quarn-link-map.tsv, one line per library and program of the
# build: its name, its folder, then what it links (LINK_LIBRARIES) and what it hands on to those
# that link it (INTERFACE_LINK_LIBRARIES), each as CMake resolved it at generate time: variables
# expanded, generator expressions evaluated, links written in any folder included.
# scripts/check-layers holds these links to the layer map; reading them from the CMakeLists
# would miss every link not spelled there plainly. Called once, after every folder is added.
function(quarn_write_link_map)
  set(folders ${CMAKE_SOURCE_DIR})
  set(lines "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        set(links "")
      elseif(type MATCHES "LIBRARY$|^EXECUTABLE$")
        set(links "$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},LINK_LIBRARIES>>,\t>")
      else()
        continue()
      endif()
      set(hands_on "$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},INTERFACE_LINK_LIBRARIES>>,\t>")
      string(APPEND lines "${target}\t${rel}\tlinks\t${links}\n${target}\t${rel}\thands on\t${hands_on}\n")
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/quarn-link-map.tsv CONTENT "${lines}")
endfunction()
