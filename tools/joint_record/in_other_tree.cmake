# Included as CMAKE_PROJECT_INCLUDE by scripts/compare-joints when it configures the tree of an older
# commit: the recorder joins that tree's top project (its libraries, named here before they are defined,
# are resolved when the build is generated).
if(PROJECT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR AND NOT TARGET joint_record)
  set(CMAKE_CXX_STANDARD 17)
  set(CMAKE_CXX_EXTENSIONS OFF)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/joint_record)
endif()
