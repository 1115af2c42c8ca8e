# ostrel's CMake package for outside projects (ostrelConfig.cmake.in says what it gives), over the
# folder laid out as a CUDA toolkit: made in the build tree, for -Dostrel_DIR=<build folder>, and
# installed as <prefix>/lib/cmake/ostrel, found there by find_package(ostrel CONFIG) with the
# prefix on CMAKE_PREFIX_PATH.
include(CMakePackageConfigHelpers)
set(stand_in "${PROJECT_SOURCE_DIR}/platform/gpu_runtime/host_stand_in")
set(library_name "${CMAKE_STATIC_LIBRARY_PREFIX}host_stand_in${CMAKE_STATIC_LIBRARY_SUFFIX}")

# The functions beside the rewrite they run, in the toolkit folder's share/.
set(functions "${OSTREL_TOOLKIT_DIR}/share/host_stand_in/rewrite_chevrons.cmake")
add_custom_command(OUTPUT "${functions}"
                   COMMAND "${CMAKE_COMMAND}" -E copy "${stand_in}/cuda_names/rewrite_chevrons.cmake" "${functions}"
                   DEPENDS "${stand_in}/cuda_names/rewrite_chevrons.cmake" VERBATIM)
add_custom_target(ostrel_package ALL DEPENDS "${functions}" cuda_stand_in_toolkit)

# The build tree's package names the toolkit folder where it lies; the installed one finds it
# from where it lies itself.
set(toolkit_root "${OSTREL_TOOLKIT_DIR}")
configure_file(host_stand_in/toolkit/ostrelConfig.cmake.in "${PROJECT_BINARY_DIR}/ostrelConfig.cmake" @ONLY)
set(package_destination "${CMAKE_INSTALL_LIBDIR}/cmake/ostrel")
file(RELATIVE_PATH toolkit_from_package "/${package_destination}" "/${OSTREL_TOOLKIT_NAME}")
set(toolkit_root "\${CMAKE_CURRENT_LIST_DIR}/${toolkit_from_package}")
configure_file(host_stand_in/toolkit/ostrelConfig.cmake.in "${PROJECT_BINARY_DIR}/package/ostrelConfig.cmake" @ONLY)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ostrelConfigVersion.cmake"
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)

install(FILES "${functions}" DESTINATION ${OSTREL_TOOLKIT_NAME}/share/host_stand_in)
install(FILES "${PROJECT_BINARY_DIR}/package/ostrelConfig.cmake" "${PROJECT_BINARY_DIR}/ostrelConfigVersion.cmake"
        DESTINATION "${package_destination}")
