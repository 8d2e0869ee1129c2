# A DLL that is not on Windows' KnownDLLs list and is imported when the program loads is
# looked for in the program's own folder first, before main() can narrow the search to
# System32: a setup program run from a downloads folder would load a planted copy.
# bcrypt.dll is such a DLL (libcurl imports BCryptGenRandom from it), so it is delay-loaded
# instead: loaded on first use, after SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32).
find_program(ZELVAR_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool x86_64-w64-mingw32-dlltool REQUIRED)
set(_delay_dir ${CMAKE_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${_delay_dir})
# Written only when its text changes: a newer file would relink the program at every configure.
file(CONFIGURE OUTPUT ${_delay_dir}/bcrypt.def CONTENT "LIBRARY bcrypt.dll\nEXPORTS\nBCryptGenRandom\n")
add_custom_command(OUTPUT ${_delay_dir}/libbcrypt_delay.a
  COMMAND ${ZELVAR_DLLTOOL} --input-def ${_delay_dir}/bcrypt.def --output-delaylib ${_delay_dir}/libbcrypt_delay.a
  DEPENDS ${_delay_dir}/bcrypt.def
  COMMENT "delay-load import library for bcrypt.dll")
add_custom_target(bcrypt-delay DEPENDS ${_delay_dir}/libbcrypt_delay.a)
add_library(zelvar_bcrypt_delay INTERFACE)
add_dependencies(zelvar_bcrypt_delay bcrypt-delay)
target_link_libraries(zelvar_bcrypt_delay INTERFACE ${_delay_dir}/libbcrypt_delay.a delayimp)
add_library(zelvar::bcrypt_delay ALIAS zelvar_bcrypt_delay)
