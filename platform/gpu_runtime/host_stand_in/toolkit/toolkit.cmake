# A folder laid out as a CUDA toolkit, for programs built outside this project with their own
# makefiles: bin/nvcc (the driver), include/ (the CUDA header names and the stand-in's headers
# they reach), lib64/ (the stand-in as libcudart and libcuda) and share/ (the chevron rewrite).
# It is made in the build folder, where the suite builds a makefile project through it, and
# installed as <prefix>/cuda-stand-in, with bin/ostrel-nvcc beside the harness.
set(OSTREL_TOOLKIT_NAME cuda-stand-in)
set(OSTREL_TOOLKIT_DIR "${PROJECT_BINARY_DIR}/${OSTREL_TOOLKIT_NAME}")
set(OSTREL_TOOLKIT_DIR "${OSTREL_TOOLKIT_DIR}" PARENT_SCOPE)  # for the suite, which builds through it
set(OSTREL_TOOLKIT_NAME "${OSTREL_TOOLKIT_NAME}" PARENT_SCOPE)  # for the harness library's install rule
set(stand_in "${PROJECT_SOURCE_DIR}/platform/gpu_runtime/host_stand_in")

# The library from objects of its own, position-independent (for the shared library, and for a
# program's shared objects), so that the harness's own objects stay as they are.
get_target_property(runtime_sources ostrel_gpu_runtime SOURCES)
get_target_property(support_sources ostrel_support SOURCES)
list(TRANSFORM runtime_sources PREPEND "${PROJECT_SOURCE_DIR}/platform/gpu_runtime/")
list(TRANSFORM support_sources PREPEND "${PROJECT_SOURCE_DIR}/platform/support/")
add_library(host_stand_in_objects OBJECT ${runtime_sources} ${support_sources})
set_target_properties(host_stand_in_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
# As a program built outside links it: without the sanitizers a build of ours may run under, whose
# runtimes the outside program's link would lack, nor the race check's calls into one.
target_compile_options(host_stand_in_objects PRIVATE -fno-semantic-interposition -fno-sanitize=all -UOSTREL_RACE_CHECK)
target_include_directories(host_stand_in_objects PRIVATE $<TARGET_PROPERTY:ostrel_gpu_runtime,INCLUDE_DIRECTORIES>)
target_compile_definitions(host_stand_in_objects PRIVATE $<TARGET_PROPERTY:ostrel_gpu_runtime,COMPILE_DEFINITIONS>)
target_link_libraries(host_stand_in_objects PRIVATE $<TARGET_PROPERTY:ostrel_gpu_runtime,LINK_LIBRARIES>)

add_library(host_stand_in_static STATIC $<TARGET_OBJECTS:host_stand_in_objects>)
add_library(host_stand_in_shared SHARED $<TARGET_OBJECTS:host_stand_in_objects>)
target_link_libraries(host_stand_in_shared PRIVATE Threads::Threads)
set(switch_library "")
if(OSTREL_STACK_SWITCH STREQUAL "boost")
  target_link_libraries(host_stand_in_shared PRIVATE Boost::context)
  set(switch_library " $<TARGET_LINKER_FILE:Boost::context>")
endif()
set_target_properties(host_stand_in_static host_stand_in_shared PROPERTIES
  OUTPUT_NAME host_stand_in
  ARCHIVE_OUTPUT_DIRECTORY "${OSTREL_TOOLKIT_DIR}/lib64"
  LIBRARY_OUTPUT_DIRECTORY "${OSTREL_TOOLKIT_DIR}/lib64")

# The headers a CUDA source reaches: the CUDA names at the top, the stand-in's own under the
# paths they include each other by.
file(GLOB_RECURSE cuda_names RELATIVE "${stand_in}/cuda_names/include" CONFIGURE_DEPENDS "${stand_in}/cuda_names/include/*.h"
     "${stand_in}/cuda_names/include/*.hpp")
file(GLOB_RECURSE stand_in_headers RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS
     "${stand_in}/*.h" "${stand_in}/*.def" "${PROJECT_SOURCE_DIR}/platform/support/*.h")
list(FILTER stand_in_headers EXCLUDE REGEX "/cuda_names/include/")
file(GLOB rewrite_modules CONFIGURE_DEPENDS "${stand_in}/cuda_names/*.py")

set(toolkit_files "")
macro(ostrel_toolkit_copy source destination)
  add_custom_command(OUTPUT "${OSTREL_TOOLKIT_DIR}/${destination}"
                     COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${OSTREL_TOOLKIT_DIR}/${destination}"
                     DEPENDS "${source}" VERBATIM)
  list(APPEND toolkit_files "${OSTREL_TOOLKIT_DIR}/${destination}")
endmacro()
ostrel_toolkit_copy("${stand_in}/toolkit/nvcc.py" bin/nvcc)
foreach(name IN LISTS cuda_names)
  ostrel_toolkit_copy("${stand_in}/cuda_names/include/${name}" "include/${name}")
endforeach()
foreach(header IN LISTS stand_in_headers)
  ostrel_toolkit_copy("${PROJECT_SOURCE_DIR}/${header}" "include/${header}")
endforeach()
foreach(module IN LISTS rewrite_modules)
  get_filename_component(name "${module}" NAME)
  ostrel_toolkit_copy("${module}" "share/host_stand_in/${name}")
endforeach()

# libcudart and libcuda: the stand-in's archive under those names, and, for -lcudart, linker
# scripts that link the same archive with the C++ library it needs, so that a program links
# with gcc and runs with no library path to set.
set(linker_script "/* The host stand-in for the CUDA runtime, linked statically. */\nINPUT(libhost_stand_in.a${switch_library} -lstdc++ -lm -lpthread)\n")
foreach(name cudart cuda)
  file(GENERATE OUTPUT "${OSTREL_TOOLKIT_DIR}/lib64/lib${name}.so" CONTENT "${linker_script}")
endforeach()
add_custom_command(TARGET host_stand_in_static POST_BUILD
                   COMMAND "${CMAKE_COMMAND}" -E copy $<TARGET_FILE:host_stand_in_static> libcudart.a
                   COMMAND "${CMAKE_COMMAND}" -E copy $<TARGET_FILE:host_stand_in_static> libcuda.a
                   COMMAND "${CMAKE_COMMAND}" -E copy $<TARGET_FILE:host_stand_in_static> libcudart_static.a
                   WORKING_DIRECTORY "${OSTREL_TOOLKIT_DIR}/lib64" VERBATIM)
add_custom_target(cuda_stand_in_toolkit ALL DEPENDS ${toolkit_files} host_stand_in_static host_stand_in_shared)

include(GNUInstallDirs)
install(DIRECTORY "${OSTREL_TOOLKIT_DIR}/include" "${OSTREL_TOOLKIT_DIR}/share" DESTINATION ${OSTREL_TOOLKIT_NAME})
install(PROGRAMS "${OSTREL_TOOLKIT_DIR}/bin/nvcc" DESTINATION ${OSTREL_TOOLKIT_NAME}/bin)
install(TARGETS host_stand_in_static host_stand_in_shared
        ARCHIVE DESTINATION ${OSTREL_TOOLKIT_NAME}/lib64 LIBRARY DESTINATION ${OSTREL_TOOLKIT_NAME}/lib64)
install(FILES "${OSTREL_TOOLKIT_DIR}/lib64/libcudart.so" "${OSTREL_TOOLKIT_DIR}/lib64/libcuda.so"
              "${OSTREL_TOOLKIT_DIR}/lib64/libcudart.a" "${OSTREL_TOOLKIT_DIR}/lib64/libcuda.a"
              "${OSTREL_TOOLKIT_DIR}/lib64/libcudart_static.a"
        DESTINATION ${OSTREL_TOOLKIT_NAME}/lib64)
# The driver beside the harness, by a relative link: it finds its folder from where it lies.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
file(CREATE_LINK \"../${OSTREL_TOOLKIT_NAME}/bin/nvcc\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ostrel-nvcc\" SYMBOLIC)")
