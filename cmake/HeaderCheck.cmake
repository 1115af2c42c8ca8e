# Every header of the project compiled alone, as the first include of a file of its own, so
# that a header that leans on what its includer happened to include first fails the build. The
# stand-in's private headers are compiled with the macro its umbrella defines for them.

# Adds the headers matching the globs (relative to the project) to the check, each compiled
# with what target links.
function(ostrel_check_headers_alone target)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "" "HEADERS;PRIVATE_HEADERS")
  set(sources "")
  foreach(kind HEADERS PRIVATE_HEADERS)
    foreach(header IN LISTS check_${kind})
      string(MAKE_C_IDENTIFIER "${header}" name)
      set(source "${PROJECT_BINARY_DIR}/headers_alone/${name}.cpp")
      set(text "")
      if(kind STREQUAL "PRIVATE_HEADERS")
        string(APPEND text "#define OSTREL_GPU_RUNTIME_INTERNAL 1\n")
      endif()
      string(APPEND text "#include \"${header}\"\n")
      file(CONFIGURE OUTPUT "${source}" CONTENT "${text}")
      list(APPEND sources "${source}")
    endforeach()
  endforeach()
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PRIVATE ${check_UNPARSED_ARGUMENTS})
endfunction()
