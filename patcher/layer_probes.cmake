# Tests that the layers hold: a probe compiled with the include directories
# and links of one layer includes a header of a layer it does not link, and
# its build must fail for want of that header. One probe includes headers
# of its own layer and of lower ones and must build, so that a failure is
# the layer's and not the probe's.
set(probe_dir ${CMAKE_BINARY_DIR}/layer_probes)
function(zelvik_layer_probe name layer)
  set(text)
  foreach(header ${ARGN})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(WRITE ${probe_dir}/${name}.cpp "${text}")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${probe_dir}/${name}.cpp)
  target_link_libraries(${name} PRIVATE zelvik_${layer})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  # The probes build in the one build folder: one at a time.
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK layer_probes)
endfunction()

# A layer, then the header of a layer above it or beside it.
set(upward
    system    pending.h
    writes    hash.h
    digests   changes.h
    format    game.h
    game      changes.h
    words     check.h)
while(upward)
  list(POP_FRONT upward layer header)
  string(REPLACE "." "_" stem ${header})
  set(name Layers.${layer}_does_not_see_${stem})
  zelvik_layer_probe(${name} ${layer} ${header})
  string(REPLACE "." "\\." quoted ${header})
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION
                       "${quoted}: No such file or directory|'${quoted}' file not found")
endwhile()
zelvik_layer_probe(Layers.ops_sees_its_own_and_lower_headers ops check.h game.h list_words.h platform.h pending.h)
