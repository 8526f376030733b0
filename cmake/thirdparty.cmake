# Third-party code from Debian's packages: nlohmann-json (headers only), GoogleTest (built from the
# sources of Debian's googletest package with this build's own compiler) and Google Benchmark (Debian's
# library natively; in the cross build, the sources of Debian's benchmark package, which
# ensure_benchmark_source in scripts/common.sh fetches with apt-get source).
find_path(QUORVELIN_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The cross build must never see the host's system include folder (glibc headers would shadow mingw's),
# so it gets a folder of its own that holds only nlohmann/.
if(CMAKE_CROSSCOMPILING)
  set(_json_root ${CMAKE_BINARY_DIR}/thirdparty/json-include)
  file(MAKE_DIRECTORY ${_json_root})
  if(NOT EXISTS ${_json_root}/nlohmann)
    file(CREATE_LINK ${QUORVELIN_NLOHMANN_DIR}/nlohmann ${_json_root}/nlohmann SYMBOLIC)
  endif()
  set(QUORVELIN_JSON_INCLUDE ${_json_root})
else()
  set(QUORVELIN_JSON_INCLUDE ${QUORVELIN_NLOHMANN_DIR})
endif()
add_library(quorvelin_json INTERFACE)
target_include_directories(quorvelin_json SYSTEM INTERFACE ${QUORVELIN_JSON_INCLUDE})

if(QUORVELIN_BUILD_TESTS)
  set(QUORVELIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${QUORVELIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/thirdparty/googletest EXCLUDE_FROM_ALL)
endif()

if(QUORVELIN_BUILD_BENCHMARKS)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(benchmark QUIET)
  else()
    set(QUORVELIN_BENCHMARK_SOURCE ${PROJECT_SOURCE_DIR}/build/sources/benchmark
        CACHE PATH "Google Benchmark sources for the cross build (Debian's benchmark source package)")
    if(EXISTS ${QUORVELIN_BENCHMARK_SOURCE}/CMakeLists.txt)
      set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
      set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
      set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
      set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
      set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
      # Debian's patches drop the version read from git tags: "0.0.0" makes it take project()'s version.
      set(GIT_VERSION "0.0.0")
      add_subdirectory(${QUORVELIN_BENCHMARK_SOURCE} ${CMAKE_BINARY_DIR}/thirdparty/benchmark EXCLUDE_FROM_ALL)
    else()
      message(STATUS "No benchmarks in this build: no Google Benchmark sources in ${QUORVELIN_BENCHMARK_SOURCE} "
                     "(scripts/test fetches them)")
    endif()
  endif()
endif()
