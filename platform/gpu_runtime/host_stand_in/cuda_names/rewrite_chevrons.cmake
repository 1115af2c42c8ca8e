# The host build of CUDA source files: each .cu file is compiled from a copy with its chevron
# launches rewritten for the stand-in (rewrite_chevrons.py says how), remade whenever the file, a
# header it took along, or the rewrite changes. The harness's own build and outside projects
# (through the installed package, find_package(ostrel)) take the same path. Whoever includes this
# file names the stand-in's CUDA header folder and the headers never to copy, with
# ostrel_host_cuda_setup.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(OSTREL_REWRITE_CHEVRONS "${CMAKE_CURRENT_LIST_DIR}/rewrite_chevrons.py")
# Global, so that the functions work from every folder of a project, wherever this was included.
set_property(GLOBAL PROPERTY OSTREL_REWRITE_COMMAND "${Python3_EXECUTABLE}" "${OSTREL_REWRITE_CHEVRONS}")

# CUDA_NAMES: the folder of the stand-in's CUDA header names (<cuda_runtime.h>, ...), looked for
# before any other; KEEP: headers, or folders of headers, that a source reaches through the include
# path, never copied, or a translation unit could hold a header twice, the copy and the original.
function(ostrel_host_cuda_setup)
  cmake_parse_arguments(PARSE_ARGV 0 setup "" "CUDA_NAMES" "KEEP")
  set_property(GLOBAL PROPERTY OSTREL_CUDA_NAMES_FOLDER "${setup_CUDA_NAMES}")
  set(keeps "")
  foreach(path IN LISTS setup_KEEP)
    list(APPEND keeps --keep "${path}")
  endforeach()
  set_property(GLOBAL PROPERTY OSTREL_REWRITE_KEEPS "${keeps}")
endfunction()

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
    get_property(rewrite GLOBAL PROPERTY OSTREL_REWRITE_COMMAND)
    get_property(keeps GLOBAL PROPERTY OSTREL_REWRITE_KEEPS)
    list(GET rewrite 1 script)
    get_filename_component(script_folder "${script}" DIRECTORY)
    add_custom_command(
      OUTPUT "${copy}"
      COMMAND ${rewrite} ${keeps} "${source}" "${copy}" "${copy}.d"
      DEPENDS "${source}" "${script}" "${script_folder}/deduced_launches.py"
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

# Compiles the target's .cu sources (those named, or all) on the host stand-in, as nvcc would
# compile them: each from its rewritten copy, which sees <cuda_runtime.h> first, with the
# stand-in's CUDA header folder ahead of every other (a real toolkit's include folder on the path
# never hides it), and links the stand-in, ostrel::gpu_runtime. Call it in the directory that
# made the target, after its sources are added.
function(ostrel_host_cuda_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(named "")
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE source)
    list(APPEND named "${source}")
  endforeach()
  set(compiled "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cu$" AND NOT source MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE path)
      if(NOT named OR path IN_LIST named)
        ostrel_rewritten_source("${path}" source)
      endif()
    endif()
    list(APPEND compiled "${source}")
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES "${compiled}")
  get_property(cuda_names GLOBAL PROPERTY OSTREL_CUDA_NAMES_FOLDER)
  target_include_directories(${target} BEFORE PRIVATE "${cuda_names}")
  target_link_libraries(${target} PRIVATE ostrel::gpu_runtime)
endfunction()
