# Joins the page's parts into one script, in the order given, inside one
# function scope:
#   cmake -DOUT=app.js "-DPARTS=a.js;b.js" -P bundle.cmake
set(text "// zelvik-update's page, joined by the build from web/page/js/.\n'use strict';\n\n(function () {\n")
foreach(part IN LISTS PARTS)
  file(READ "${part}" body)
  get_filename_component(name "${part}" NAME)
  string(APPEND text "\n// ---- ${name}\n\n" "${body}")
endforeach()
string(APPEND text "})();\n")
file(WRITE "${OUT}" "${text}")
