# The Windows builds' version resources: file and product version and a
# description, shown in each .exe's properties.
function(zelvik_version_resource target description)
  set(ZELVIK_NAME ${target})
  set(ZELVIK_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/windows/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
