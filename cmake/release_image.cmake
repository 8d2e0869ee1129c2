# How release builds make the executable: small (optimised for size across the whole
# program, unreferenced sections dropped, no symbols) and reproducible (the same commit
# built in any folder at any time gives the same bytes, so publishers can check what
# they ship).
if(NOT ZELVAR_BUILD_KIND STREQUAL "release")
  return()
endif()

set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
add_compile_options(-ffunction-sections -fdata-sections
  # No build folder in the image: source and generated file names become relative.
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
# Link-time optimisation over our own code, in one partition: the best size, and an order
# of output that does not depend on how the work was split.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
add_link_options(-flto-partition=one -Wl,--gc-sections -s
  # No link time in the PE header.
  -Wl,--no-insert-timestamp)
# An uncaught exception ends the program with std::abort, without libstdc++'s message and
# its demangler: asking for the handler's symbol up front takes our definition
# (src/core/terminate_handler_win.cpp) from the archive before libstdc++'s.
add_link_options(-Wl,--undefined=_ZN9__gnu_cxx27__verbose_terminate_handlerEv)
