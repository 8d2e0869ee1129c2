# Dev builds keep the setup program small (every test install and the demo copy it as the
# uninstaller) and its debug information apart: <name>.exe.debug beside it, named by the
# image's .gnu_debuglink section, where Wine's debugger (dbghelp) and gdb look for it.
function(split_debug_info target)
  if(NOT ZELVAR_BUILD_KIND STREQUAL "dev")
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "split_debug_info: no objcopy for ${CMAKE_SYSTEM_NAME}")
  endif()
  set(image $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${image} ${image}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${image}.debug ${image}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "${target}: debug information into ${image}.debug"
    VERBATIM)
endfunction()
