# cmake -DSOURCE_DIR=<dir> -P check_include_layers.cmake
#
# Fails, naming each file and include, when a file below <dir>/src includes a header of a folder
# its layer may not use. Layers, lowest first: platform, util, engine, then config, report and
# baseline side by side, then app, then the files directly in src/. A folder may include its
# own headers and those of any lower layer; folders of one layer may not include each other, and
# a folder the plan does not name may neither include nor be included.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(layer_platform 0)
set(layer_util 1)
set(layer_engine 2)
set(layer_config 3)
set(layer_report 3)
set(layer_baseline 3)
set(layer_app 4)
set(top_layer 5)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h"
     "${SOURCE_DIR}/src/*.cpp")
set(crossings "")
foreach(file IN LISTS files)
  if(file MATCHES "^([^/]+)/")
    set(folder "${CMAKE_MATCH_1}")
    set(own_layer "${layer_${folder}}")
  else()
    set(folder "")
    set(own_layer "${top_layer}")
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX REPLACE "/.*" "" target "${header}")
    set(target_layer "${layer_${target}}")
    if(target STREQUAL folder AND NOT own_layer STREQUAL "")
      continue()
    endif()
    if(own_layer STREQUAL "")
      set(why "${folder} is not in the layer plan")
    elseif(target_layer STREQUAL "")
      set(why "${target} is not in the layer plan")
    elseif(NOT target_layer LESS own_layer)
      set(why "${target} is not below ${folder}")
    else()
      continue()
    endif()
    string(APPEND crossings "\n  src/${file}: #include \"${header}\": ${why}")
  endforeach()
endforeach()

if(crossings)
  message(FATAL_ERROR "includes against the layer plan:${crossings}\n")
endif()
