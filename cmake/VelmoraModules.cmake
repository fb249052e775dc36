# One static library per subsystem folder and per backend subfolder. Sources are globbed,
# so adding a file to a folder needs no edit here; a folder without sources makes no target.
set(VELMORA_MODULES "" CACHE INTERNAL "")

function(velmora_module dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/src/${dir}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "velmora_${dir}")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  set(VELMORA_MODULES ${VELMORA_MODULES} ${name} CACHE INTERNAL "")
endfunction()

# Everything the engine is made of, linked as one group: the subsystems call each other
# (the interpreter calls the stage, stage tags call the interpreter).
function(velmora_engine_target)
  add_library(velmora_engine INTERFACE)
  target_include_directories(velmora_engine INTERFACE ${PROJECT_SOURCE_DIR}/src)
  string(REPLACE ";" "," group "${VELMORA_MODULES}")
  target_link_libraries(velmora_engine INTERFACE "$<LINK_GROUP:RESCAN,${group}>" Threads::Threads)
endfunction()
