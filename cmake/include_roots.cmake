# Include roots: a library's public include folder is a folder of the build tree that holds only a link
# named for the library's source folder (include-roots/quorvelin_estimation/estimation -> estimation/).
# Include texts keep their form ("estimation/math/body_math.h"), and a target sees only the roots of what
# it links: estimation/ and settings/ cannot include driver/ or the host's headers, and a build that tries
# fails.
#
# quorvelin_include_root(<target> <PUBLIC|INTERFACE|PRIVATE> <folder>): <folder> relative to the source
# root, such as "driver" or "tools/simulation".
function(quorvelin_include_root target scope folder)
  set(_root ${CMAKE_BINARY_DIR}/include-roots/${target})
  set(_link ${_root}/${folder})
  set(_target ${PROJECT_SOURCE_DIR}/${folder})
  get_filename_component(_parent ${_link} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  if(IS_SYMLINK ${_link})
    file(READ_SYMLINK ${_link} _current)
    if(NOT _current STREQUAL _target)
      file(REMOVE ${_link})
    endif()
  endif()
  if(NOT EXISTS ${_link})
    file(CREATE_LINK ${_target} ${_link} SYMBOLIC RESULT _result)
    if(NOT _result EQUAL 0 AND CMAKE_HOST_WIN32)
      # Symbolic links need a privilege on Windows; a directory junction does not.
      file(TO_NATIVE_PATH ${_link} _native_link)
      file(TO_NATIVE_PATH ${_target} _native_target)
      execute_process(COMMAND cmd /c mklink /J ${_native_link} ${_native_target} RESULT_VARIABLE _result
                      OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "Cannot link ${_link} to ${_target}: ${_result}")
    endif()
  endif()
  target_include_directories(${target} ${scope} ${_root})
endfunction()
