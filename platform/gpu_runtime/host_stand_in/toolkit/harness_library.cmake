# The harness in the toolkit folder, so that a kernel file is tested with the driver alone:
# `nvcc my_kernel.cu -lostrel -o my_ostrel` links main, the run, the reference and the utility
# library (lib64/libostrel.a) with the kernel; include/ gains ostrel_kernel.h and what it reaches.
# Compiled apart from the project's own objects, as an outside program links them: without
# the sanitizers a build of ours may run under.
set(harness_sources "")
foreach(part ostrel_run ostrel_gold ostrel_number_files)
  get_target_property(sources ${part} SOURCES)
  get_target_property(folder ${part} SOURCE_DIR)
  list(TRANSFORM sources PREPEND "${folder}/")
  list(APPEND harness_sources ${sources})
endforeach()
add_library(ostrel_harness STATIC ${harness_sources})
ostrel_add_device_source(ostrel_harness "${PROJECT_SOURCE_DIR}/ostrel.cu")
target_link_libraries(ostrel_harness PRIVATE ostrel::run)
target_compile_options(ostrel_harness PRIVATE -fno-sanitize=all)
set_target_properties(ostrel_harness PROPERTIES OUTPUT_NAME ostrel
                      ARCHIVE_OUTPUT_DIRECTORY "${OSTREL_TOOLKIT_DIR}/lib64")
add_dependencies(cuda_stand_in_toolkit ostrel_harness)

# What a kernel file reaches, and no more: the harness's other headers have names (device.h,
# matrix.h) that a program's own may have.
set(harness_headers ostrel_kernel.h ostrel.h platform/gpu_runtime/gpu_runtime.h)
set(harness_header_copies "")
foreach(header IN LISTS harness_headers)
  add_custom_command(OUTPUT "${OSTREL_TOOLKIT_DIR}/include/${header}"
                     COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${header}" "${OSTREL_TOOLKIT_DIR}/include/${header}"
                     DEPENDS "${PROJECT_SOURCE_DIR}/${header}" VERBATIM)
  list(APPEND harness_header_copies "${OSTREL_TOOLKIT_DIR}/include/${header}")
endforeach()
add_custom_target(ostrel_harness_headers DEPENDS ${harness_header_copies})
add_dependencies(cuda_stand_in_toolkit ostrel_harness_headers)
install(TARGETS ostrel_harness ARCHIVE DESTINATION ${OSTREL_TOOLKIT_NAME}/lib64)
