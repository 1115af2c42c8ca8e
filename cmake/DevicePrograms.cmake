# How device code reaches a program: a source file of device code compiled as the backend
# compiles it, each kernel file (and main's .cu) once for the whole build in an object library
# that every program using it links, and the programs made of the run and a kernel.

if(OSTREL_BACKEND STREQUAL "host")
  # The same door as outside projects take through the installed package, with the stand-in's
  # sources in place: its CUDA names, and the project's own headers, never copied.
  include(${PROJECT_SOURCE_DIR}/platform/gpu_runtime/host_stand_in/cuda_names/rewrite_chevrons.cmake)
  file(GLOB project_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/*.h")
  ostrel_host_cuda_setup(CUDA_NAMES "${PROJECT_SOURCE_DIR}/platform/gpu_runtime/host_stand_in/cuda_names/include"
                         KEEP "${PROJECT_SOURCE_DIR}/platform" ${project_headers})
endif()

# Compiles a source file of device code (a kernel file, or main's .cu) into a target as the
# backend compiles device code: by nvcc, or as C++ against the stand-in, from a copy with its
# chevron launches rewritten. Call it in the directory that made the target.
function(ostrel_add_device_source target source)
  target_sources(${target} PRIVATE "${source}")
  if(OSTREL_BACKEND STREQUAL "cuda")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CUDA)
    target_link_libraries(${target} PRIVATE ostrel::gpu_runtime)
  else()
    ostrel_host_cuda_sources(${target} "${source}")
  endif()
endfunction()

# Sets result to the object library of a source file of device code that a program runs with
# the run (a kernel file, or main's .cu), compiled with the given DEFINITIONS. There is one such
# library for each file and set of definitions in the whole build, made in the directory that
# first asks for it, so a kernel file is compiled once however many programs run it.
function(ostrel_device_objects result source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINITIONS")
  get_filename_component(source "${source}" ABSOLUTE)
  string(MD5 key "${source};${arg_DEFINITIONS}")
  get_property(library GLOBAL PROPERTY OSTREL_DEVICE_OBJECTS_${key})
  if(NOT library)
    # Named for the file and its definitions; a file of the same name elsewhere gets a number.
    get_filename_component(stem "${source}" NAME_WE)
    string(JOIN "_" name ${stem} objects ${arg_DEFINITIONS})
    string(TOLOWER "${name}" name)
    set(library ${name})
    set(number 2)
    while(TARGET ${library})
      set(library ${name}_${number})
      math(EXPR number "${number} + 1")
    endwhile()
    add_library(${library} OBJECT)
    ostrel_add_device_source(${library} "${source}")
    target_compile_definitions(${library} PRIVATE ${arg_DEFINITIONS})
    # Every program that holds these objects links the run they call or are called by.
    target_link_libraries(${library} PUBLIC ostrel::run)
    set_property(GLOBAL PROPERTY OSTREL_DEVICE_OBJECTS_${key} ${library})
  endif()
  set(${result} ${library} PARENT_SCOPE)
endfunction()

# Links the run into a target with the kernel file that defines its LaunchConvolutionKernel,
# compiled with the given DEFINITIONS.
function(ostrel_link_run target kernel)
  ostrel_device_objects(kernel_objects "${kernel}" ${ARGN})
  target_link_libraries(${target} PRIVATE ${kernel_objects} ostrel::run)
endfunction()

# The whole program, main and the run, as the executable name with a kernel file compiled with
# the given DEFINITIONS.
function(ostrel_program name kernel)
  ostrel_device_objects(main_objects "${PROJECT_SOURCE_DIR}/ostrel.cu")
  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${main_objects})
  ostrel_link_run(${name} "${kernel}" ${ARGN})
endfunction()
