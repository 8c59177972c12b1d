# Tests that the layers hold.
#
# Includes: a probe compiled with the include directories and links of one
# layer includes a header of a layer it does not link, or of another
# layer's insides, and its build must fail for want of that header. One
# probe includes headers of its own layer and of lower ones and must build,
# so that a failure is the layer's and not the probe's.
#
# Calls: a probe declares by hand a function of the layer above and calls
# it from beside a layer's objects, linked as every layer is checked
# (zelvik_closed_link); its link must fail for want of that function. One
# probe calls a function of a lower layer the same way and must link.
set(probe_dir ${CMAKE_BINARY_DIR}/layer_probes)
function(zelvik_layer_probe name layer)
  set(text)
  foreach(header ${ARGN})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(WRITE ${probe_dir}/${name}.cpp "${text}")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${probe_dir}/${name}.cpp)
  target_link_libraries(${name} PRIVATE zelvik_${layer})
  zelvik_probe_test(${name})
endfunction()

function(zelvik_probe_test name)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  # The probes build in the one build folder: one at a time.
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK layer_probes)
endfunction()

# A layer's objects with one more that calls the function declared
# (declaration; call) as a function of the layer's own would.
function(zelvik_call_probe name layer declaration call)
  file(WRITE ${probe_dir}/${name}.cpp
       "#include \"failure.h\"\n#include <string>\n#include <vector>\n${declaration};\nvoid zelvik_call_probe() { ${call}; }\n")
  add_executable(${name} EXCLUDE_FROM_ALL ${zelvik_closed_main} ${probe_dir}/${name}.cpp)
  get_target_property(links zelvik_${layer} INTERFACE_LINK_LIBRARIES)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zelvik_${layer}>" ${links})
  zelvik_probe_test(${name})
endfunction()

# A layer, then the header of a layer above it, or of the insides of one
# beneath it.
set(unseen
    system    pending.h
    list      list_words.h
    words     check.h
    words     word_cutter.h
    ops       put_batch.h)
while(unseen)
  list(POP_FRONT unseen layer header)
  # A header that is nowhere would pass as unseen: it must be in the library.
  file(GLOB_RECURSE there ${PROJECT_SOURCE_DIR}/patcher/*/${header})
  if(NOT there)
    message(FATAL_ERROR "layer probe: ${header} is in no layer of patcher/")
  endif()
  string(REPLACE "." "_" stem ${header})
  set(name Layers.${layer}_does_not_see_${stem})
  zelvik_layer_probe(${name} ${layer} ${header})
  string(REPLACE "." "\\." quoted ${header})
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION
                       "${quoted}: No such file or directory|'${quoted}' file not found")
endwhile()
zelvik_layer_probe(Layers.ops_sees_its_own_and_lower_headers ops check.h game.h list_words.h platform.h pending.h)

# A layer, then a function of the layer above it: its name, its
# declaration and a call.
set(upward
    system  sz1             "void sz1()"                                   "sz1()"
    list    game_failure_words "std::string game_failure_words(const failure&)" "game_failure_words(failure{})"
    words   ambiguity_words "std::string ambiguity_words(const std::vector<std::string>&, const std::string&)"
                            "ambiguity_words({}, {})")
while(upward)
  list(POP_FRONT upward layer function declaration call)
  set(name Layers.${layer}_cannot_call_${function})
  zelvik_call_probe(${name} ${layer} "${declaration}" "${call}")
  # GNU ld names the function, wasm-ld its symbol.
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION
                       "undefined reference to `${function}[[(]|undefined symbol: ${function}[[(]")
endwhile()
zelvik_call_probe(Layers.ops_calls_lower_layers ops "void sz1()" "sz1()")
