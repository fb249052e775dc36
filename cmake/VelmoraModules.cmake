# One static library per subsystem folder and per backend subfolder. Sources are globbed,
# so adding a file to a folder needs no edit here; a folder without sources makes no target.
set(VELMORA_MODULES "" CACHE INTERNAL "")

# DEPS are third-party libraries; USES the engine folders the module's code may call, by the
# include layers (scripts/check-layers). A folder that has no sources yet is skipped.
function(velmora_module dir)
  cmake_parse_arguments(ARG "" "" "DEPS;USES" ${ARGN})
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
  # No object of a module is built before its includes passed the layer check.
  if(TARGET velmora_layers)
    add_dependencies(${name} velmora_layers)
  endif()
  set(VELMORA_MODULES ${VELMORA_MODULES} ${name} CACHE INTERNAL "")
  set_property(GLOBAL PROPERTY VELMORA_USES_${name} ${ARG_USES})
endfunction()

# Everything the engine is made of. Each module links the modules it uses, so the linker
# sees them in layer order once, without rescanning: a call that reaches up a layer (which
# the include check already refuses) cannot link either.
function(velmora_engine_target)
  foreach(name ${VELMORA_MODULES})
    get_property(uses GLOBAL PROPERTY VELMORA_USES_${name})
    foreach(used ${uses})
      string(REPLACE "/" "_" used_name "velmora_${used}")
      if(TARGET ${used_name})
        target_link_libraries(${name} PUBLIC ${used_name})
      endif()
    endforeach()
  endforeach()
  add_library(velmora_engine INTERFACE)
  target_include_directories(velmora_engine INTERFACE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmora_engine INTERFACE ${VELMORA_MODULES} Threads::Threads)
endfunction()
