# The host build's copy of a CUDA source file, with its chevron launches rewritten for the
# stand-in (rewrite_chevrons.py says how), remade whenever the file, a header it took along, or
# the rewrite changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(OSTREL_REWRITE_CHEVRONS "${CMAKE_CURRENT_LIST_DIR}/rewrite_chevrons.py")
# The project's own headers, which a kernel file reaches through the include path: never copied,
# or a translation unit could hold a header twice, the copy and the original.
file(GLOB project_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/*.h")
set(OSTREL_REWRITE_KEEPS --keep "${PROJECT_SOURCE_DIR}/platform")
foreach(header IN LISTS project_headers)
  list(APPEND OSTREL_REWRITE_KEEPS --keep "${header}")
endforeach()

# Sets result to the copy of source made in the calling directory's build folder, whose targets
# may then compile it; one copy a source file and directory, whichever targets share it.
function(ostrel_rewritten_source source result)
  get_filename_component(source "${source}" ABSOLUTE)
  get_filename_component(stem "${source}" NAME_WE)
  get_filename_component(folder "${source}" DIRECTORY)
  string(MD5 key "${source}")
  string(SUBSTRING "${key}" 0 12 key)
  # The copy's name holds only what every build tool takes in a path (k#1.cu: k_1.cpp); its
  # messages still name the original.
  string(REGEX REPLACE "[^A-Za-z0-9_.+-]" "_" stem "${stem}")
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/chevrons/${key}/${stem}.cpp")
  get_property(made DIRECTORY PROPERTY OSTREL_REWRITTEN_${key})
  if(NOT made)
    add_custom_command(
      OUTPUT "${copy}"
      COMMAND Python3::Interpreter "${OSTREL_REWRITE_CHEVRONS}" ${OSTREL_REWRITE_KEEPS} "${source}" "${copy}" "${copy}.d"
      DEPENDS "${source}" "${OSTREL_REWRITE_CHEVRONS}"
      # The headers beside it that the copy took along (rewritten launches in them, say).
      DEPFILE "${copy}.d"
      COMMENT "Rewriting the chevron launches of ${source}"
      VERBATIM)
    # Quoted includes are looked for beside the original, as the compiler would there.
    set_source_files_properties("${copy}" PROPERTIES COMPILE_OPTIONS "-iquote${folder}")
    set_property(DIRECTORY PROPERTY OSTREL_REWRITTEN_${key} TRUE)
  endif()
  set(${result} "${copy}" PARENT_SCOPE)
endfunction()
