# The DLL that SteamVR loads carries no debug information (it is twenty times the code's size and slows
# the load): after each link the debug sections move into <dll>.debug beside the built DLL, and the DLL
# keeps a .gnu_debuglink naming that file (with its CRC), which gdb follows and addr2line reads.
option(QUORVELIN_SPLIT_DEBUG_INFO "Move the DLL's debug information into a .debug file beside it (MinGW)" ON)

function(quorvelin_split_debug_info target)
  if(NOT MINGW OR NOT QUORVELIN_SPLIT_DEBUG_INFO)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy of the cross toolchain not found: the DLL's debug information cannot be split off")
  endif()
  set(_file $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_file} ${_file}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${_file}.debug ${_file}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
