# Embeds the page scripts in a C++ header. Run at build time by page_scripts.cmake:
#
#   cmake -DSCRIPTS_DIR=<this folder> -DHEADER=<header to write>
#         -DBUILT_DIR=<folder for the scripts as embedded> -P embed_page_scripts.cmake
#
# Every *.js directly in SCRIPTS_DIR becomes a constant of namespace host::page_script_text:
# main_world.js gives `inline constexpr std::string_view kMainWorld`. What is embedded is the
# file without its leading comment (the lines that start with // before the first other line)
# and without white space around it. A line "// @include <path>" is replaced by that file
# (relative to SCRIPTS_DIR, without its leading comment), each line indented like the
# directive. The scripts as embedded also go to BUILT_DIR, for the syntax check and for
# reading. Files are only rewritten when their text changes.

cmake_minimum_required(VERSION 3.25)

foreach(variable SCRIPTS_DIR HEADER BUILT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_page_scripts.cmake: -D${variable}=... is missing")
  endif()
endforeach()

# The raw string literal's delimiter; no script may contain `)tavrin_js"`.
set(delimiter "tavrin_js")

# The text of `path` as embedded, in the variable `out`.
function(script_text path out)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "page scripts: ${path} does not exist")
  endif()
  file(READ "${path}" text)
  string(REGEX MATCH "^(//[^\n]*\n)+" leading_comment "${text}")
  string(LENGTH "${leading_comment}" comment_length)
  string(SUBSTRING "${text}" ${comment_length} -1 text)
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Replaces the "// @include" lines of the variable `text_var`'s text.
function(expand_includes text_var from)
  set(text "${${text_var}}")
  string(REGEX MATCHALL "\n[ ]*// @include [^\n]*" directives "${text}")
  foreach(directive IN LISTS directives)
    string(REGEX MATCH "^\n([ ]*)// @include (.*)$" matched "${directive}")
    set(indent "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" name)
    script_text("${SCRIPTS_DIR}/${name}" part)
    if(part MATCHES "// @include ")
      message(FATAL_ERROR "page scripts: ${name}, included by ${from}, includes a file itself")
    endif()
    string(REGEX REPLACE "\n([^\n])" "\n${indent}\\1" part "${part}")
    string(REPLACE "${directive}" "\n${indent}${part}" text "${text}")
  endforeach()
  if(text MATCHES "// @include ")
    message(FATAL_ERROR "page scripts: ${from} has an \"// @include\" that is not on a line of its own")
  endif()
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# Writes the variable `text_var`'s text to `path` unless the file holds it already.
function(write_if_changed path text_var)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if("${old}" STREQUAL "${${text_var}}")
      return()
    endif()
  endif()
  file(WRITE "${path}" "${${text_var}}")
endfunction()

set(header "// Generated from host/webview/page_scripts/*.js by embed_page_scripts.cmake; do not edit.
#pragma once

#include <string_view>

namespace host::page_script_text {
")
file(GLOB scripts RELATIVE "${SCRIPTS_DIR}" "${SCRIPTS_DIR}/*.js")
list(SORT scripts)
foreach(script IN LISTS scripts)
  script_text("${SCRIPTS_DIR}/${script}" text)
  expand_includes(text "${script}")
  string(FIND "${text}" ")${delimiter}\"" collision)
  if(NOT collision EQUAL -1)
    message(FATAL_ERROR "page scripts: ${script} contains `)${delimiter}\"`, the end of the raw "
                        "string literal it is embedded in; change `delimiter` in ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  # -Wpedantic: GCC warns about string literals longer than ISO C++ compilers must accept.
  string(LENGTH "${text}" length)
  if(length GREATER 65535)
    message(FATAL_ERROR "page scripts: ${script} is ${length} characters as embedded; split it "
                        "(string literals are limited to 65535)")
  endif()
  # main_world.js -> kMainWorld
  get_filename_component(stem "${script}" NAME_WE)
  string(REPLACE "_" ";" words "${stem}")
  set(constant "k")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND constant "${first}${rest}")
  endforeach()
  string(APPEND header "
// ${script}
inline constexpr std::string_view ${constant} = R\"${delimiter}(${text})${delimiter}\";
")
  set(built "${text}\n")
  write_if_changed("${BUILT_DIR}/${script}" built)
endforeach()
string(APPEND header "
}  // namespace host::page_script_text
")
write_if_changed("${HEADER}" header)
