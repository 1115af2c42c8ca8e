# Chooses the device backend (OSTREL_DEVICE: auto, cuda or host) and, for cuda, enables the
# CUDA language with the architectures to build for. Sets OSTREL_BACKEND to cuda or host and
# OSTREL_GPU_USABLE to whether a GPU answered at configure time.

set(OSTREL_DEVICE auto CACHE STRING "Device backend: auto (cuda when a GPU is usable), cuda or host")
set_property(CACHE OSTREL_DEVICE PROPERTY STRINGS auto cuda host)
if(NOT OSTREL_DEVICE MATCHES "^(auto|cuda|host)$")
  message(FATAL_ERROR "OSTREL_DEVICE must be auto, cuda or host, not '${OSTREL_DEVICE}'")
endif()

set(OSTREL_GPU_USABLE OFF)
set(OSTREL_BACKEND host)

if(NOT OSTREL_DEVICE STREQUAL "host")
  include(CheckLanguage)
  check_language(CUDA)
  if(NOT CMAKE_CUDA_COMPILER AND OSTREL_DEVICE STREQUAL "cuda")
    message(FATAL_ERROR "OSTREL_DEVICE=cuda, but no CUDA compiler was found (set CMAKE_CUDA_COMPILER)")
  endif()
endif()

if(CMAKE_CUDA_COMPILER AND NOT OSTREL_DEVICE STREQUAL "host")
  # A GPU is usable when a program built by this toolkit finds one through the runtime.
  if(NOT DEFINED CACHE{OSTREL_GPU_PROBED})
    set(probe "${CMAKE_BINARY_DIR}/gpu_probe")
    execute_process(
      COMMAND "${CMAKE_CUDA_COMPILER}" "${CMAKE_CURRENT_LIST_DIR}/gpu_probe.cu" -o "${probe}"
      RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
    set(found OFF)
    if(built EQUAL 0)
      execute_process(COMMAND "${probe}" RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
      if(ran EQUAL 0)
        set(found ON)
      endif()
    endif()
    set(OSTREL_GPU_PROBED ${found} CACHE INTERNAL "A GPU answered at configure time")
  endif()
  set(OSTREL_GPU_USABLE ${OSTREL_GPU_PROBED})
  if(OSTREL_DEVICE STREQUAL "cuda" OR OSTREL_GPU_USABLE)
    set(OSTREL_BACKEND cuda)
  endif()
endif()

if(OSTREL_BACKEND STREQUAL "cuda")
  # Architectures must be known before the language is enabled. With a GPU: its own. Without
  # one: the oldest and the newest real architectures this toolkit builds, and PTX of the
  # newest for GPUs that come later.
  if(NOT CMAKE_CUDA_ARCHITECTURES)
    if(OSTREL_GPU_USABLE)
      set(CMAKE_CUDA_ARCHITECTURES native)
    else()
      execute_process(COMMAND "${CMAKE_CUDA_COMPILER}" --list-gpu-arch
                      OUTPUT_VARIABLE listed RESULT_VARIABLE listedOk ERROR_QUIET)
      string(REGEX MATCHALL "compute_([0-9]+)" archs "${listed}")
      string(REGEX REPLACE "compute_" "" archs "${archs}")
      list(SORT archs COMPARE NATURAL)
      if(NOT listedOk EQUAL 0 OR NOT archs)
        message(FATAL_ERROR "could not list the architectures of ${CMAKE_CUDA_COMPILER}")
      endif()
      list(GET archs 0 oldest)
      list(GET archs -1 newest)
      set(CMAKE_CUDA_ARCHITECTURES "${oldest}-real;${newest}")
    endif()
  endif()
  enable_language(CUDA)
  find_package(CUDAToolkit REQUIRED)

  # CMake releases older than the toolkit do not know nvcc's C++20 flag.
  if(NOT DEFINED CMAKE_CUDA20_STANDARD_COMPILE_OPTION AND CMAKE_CUDA_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
    set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
    list(APPEND CMAKE_CUDA_COMPILE_FEATURES cuda_std_20)
  endif()
  set(CMAKE_CUDA_STANDARD 20)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  set(CMAKE_CUDA_EXTENSIONS OFF)
endif()

message(STATUS "ostrel: device backend ${OSTREL_BACKEND} (OSTREL_DEVICE=${OSTREL_DEVICE}, GPU usable: ${OSTREL_GPU_USABLE})")
if(OSTREL_BACKEND STREQUAL "cuda")
  message(STATUS "ostrel: CUDA architectures ${CMAKE_CUDA_ARCHITECTURES}")
endif()
