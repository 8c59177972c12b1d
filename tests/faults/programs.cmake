# zelvik-update-faults and zelvik-list-faults: the programs with faults put
# over their game files in process (faults/faulty_file.cpp), built in every
# build that builds the tests, the Windows and WebAssembly builds included,
# for the FileFaults suite. Never installed.
foreach(program zelvik-update zelvik-list)
  string(REPLACE "zelvik-" "" part ${program})
  add_executable(${program}-faults ${PROJECT_SOURCE_DIR}/${part}/main.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/faulty_file.cpp)
  target_link_libraries(${program}-faults PRIVATE patcher)
  target_compile_definitions(${program}-faults PRIVATE ZELVIK_VERSION="${PROJECT_VERSION}")
  get_target_property(options ${program} LINK_OPTIONS)
  if(options)
    target_link_options(${program}-faults PRIVATE ${options})
  endif()
  get_target_property(depends ${program} LINK_DEPENDS)
  if(depends)
    set_target_properties(${program}-faults PROPERTIES LINK_DEPENDS "${depends}")
  endif()
  set_target_properties(${program}-faults PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()
