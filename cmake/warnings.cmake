# Warning and sanitizer flags, applied to every target of the project through quorvelin_target_defaults.
add_library(quorvelin_defaults INTERFACE)
if(MSVC)
  target_compile_options(quorvelin_defaults INTERFACE /W4 /permissive- /utf-8 /EHsc)
  target_compile_definitions(quorvelin_defaults INTERFACE _CRT_SECURE_NO_WARNINGS NOMINMAX WIN32_LEAN_AND_MEAN)
else()
  target_compile_options(quorvelin_defaults INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(WIN32)
    target_compile_definitions(quorvelin_defaults INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
  endif()
endif()

if(QUORVELIN_SANITIZE AND NOT WIN32)
  target_compile_options(quorvelin_defaults INTERFACE -fsanitize=${QUORVELIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quorvelin_defaults INTERFACE -fsanitize=${QUORVELIN_SANITIZE})
  if(QUORVELIN_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The hook snapshot's seqlock uses fences, which ThreadSanitizer does not model; its readers and
    # writers are also exercised by stress tests under wine.
    target_compile_options(quorvelin_defaults INTERFACE -Wno-tsan)
  endif()
endif()

# The fuzz build instruments every library for libFuzzer's coverage; the targets link libFuzzer's main.
if(QUORVELIN_FUZZ)
  target_compile_options(quorvelin_defaults INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Libraries of the project: every source in the folder and its sub-folders, with the project's defaults
# and the folder as the library's include root (cmake/include_roots.cmake).
function(quorvelin_library name)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_srcs})
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  quorvelin_include_root(${name} PUBLIC ${_folder})
  target_link_libraries(${name} PUBLIC quorvelin_defaults)
endfunction()
