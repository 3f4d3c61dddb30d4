# The scripts the host puts into pages (this folder's *.js) are embedded at build time:
# embed_page_scripts.cmake writes them into the generated header
# host/webview/page_scripts_text.h in the build folder, which page_scripts.cpp includes. The
# header is made again whenever a .js file (or the embedding script) changes.
#
# With node installed, each .js, and each script as embedded, has a syntax check
# (`node --check`), a test labelled "unit".

# Adds the generated header to `target`, the library that compiles page_scripts.cpp.
function(tavrin_embed_page_scripts target)
  set(scripts_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  set(include_dir "${CMAKE_CURRENT_BINARY_DIR}/page_scripts_include")
  set(header "${include_dir}/host/webview/page_scripts_text.h")
  set(built_dir "${CMAKE_CURRENT_BINARY_DIR}/page_scripts")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${scripts_dir}/*.js")
  file(GLOB embedded RELATIVE "${scripts_dir}" CONFIGURE_DEPENDS "${scripts_dir}/*.js")
  list(TRANSFORM embedded PREPEND "${built_dir}/" OUTPUT_VARIABLE built)

  add_custom_command(
    OUTPUT "${header}"
    BYPRODUCTS ${built}
    COMMAND "${CMAKE_COMMAND}" "-DSCRIPTS_DIR=${scripts_dir}" "-DHEADER=${header}"
            "-DBUILT_DIR=${built_dir}" -P "${scripts_dir}/embed_page_scripts.cmake"
    DEPENDS ${sources} "${scripts_dir}/embed_page_scripts.cmake"
    COMMENT "Embedding the page scripts"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
  target_include_directories(${target} PRIVATE "${include_dir}")

  find_program(NODE_EXECUTABLE node)
  if(NOT NODE_EXECUTABLE)
    message(STATUS "node not found: no syntax check of the page scripts")
    return()
  endif()
  foreach(source IN LISTS sources built)
    if(source IN_LIST built)
      file(RELATIVE_PATH name "${built_dir}" "${source}")
      set(name "embedded/${name}")
    else()
      file(RELATIVE_PATH name "${scripts_dir}" "${source}")
    endif()
    add_test(NAME "PageScriptSyntax.${name}" COMMAND "${NODE_EXECUTABLE}" --check "${source}")
    set_tests_properties("PageScriptSyntax.${name}" PROPERTIES LABELS unit)
  endforeach()
endfunction()
