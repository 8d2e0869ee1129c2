# The WebView2 bootstrapper the setup program carries, as library zelvar_bootstrapper.
# Release builds carry the file the publisher names (Microsoft's bootstrapper) with its
# digest, and configuring fails without them or when they disagree. Dev builds carry
# the stand-in built in tools/ so that every outcome of running it can be tested.
set(ZELVAR_WEBVIEW2_BOOTSTRAPPER "" CACHE FILEPATH
  "release builds: Microsoft's WebView2 bootstrapper (MicrosoftEdgeWebview2Setup.exe) to embed")
set(ZELVAR_WEBVIEW2_BOOTSTRAPPER_SHA256 "" CACHE STRING
  "release builds: the SHA-256 digest of ZELVAR_WEBVIEW2_BOOTSTRAPPER, 64 hexadecimal digits")

set(_embed_script ${CMAKE_SOURCE_DIR}/cmake/embed_bootstrapper.cmake)
set(_embed_depends ${_embed_script} ${CMAKE_SOURCE_DIR}/cmake/c_byte_array.cmake)
set(_embedded ${CMAKE_BINARY_DIR}/generated/embedded_bootstrapper.cpp)

if(ZELVAR_BUILD_KIND STREQUAL "release")
  if(NOT ZELVAR_WEBVIEW2_BOOTSTRAPPER OR NOT EXISTS "${ZELVAR_WEBVIEW2_BOOTSTRAPPER}"
     OR IS_DIRECTORY "${ZELVAR_WEBVIEW2_BOOTSTRAPPER}")
    message(FATAL_ERROR "release builds need ZELVAR_WEBVIEW2_BOOTSTRAPPER: the path of Microsoft's "
      "WebView2 bootstrapper to embed (now \"${ZELVAR_WEBVIEW2_BOOTSTRAPPER}\")")
  endif()
  string(STRIP "${ZELVAR_WEBVIEW2_BOOTSTRAPPER_SHA256}" _digest)
  string(LENGTH "${_digest}" _digest_len)
  if(NOT _digest_len EQUAL 64 OR NOT _digest MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "release builds need ZELVAR_WEBVIEW2_BOOTSTRAPPER_SHA256: the SHA-256 digest of "
      "the bootstrapper as 64 hexadecimal digits (now \"${ZELVAR_WEBVIEW2_BOOTSTRAPPER_SHA256}\")")
  endif()
  file(SHA256 "${ZELVAR_WEBVIEW2_BOOTSTRAPPER}" _actual)
  string(TOLOWER "${_digest}" _digest_lower)
  if(NOT _actual STREQUAL _digest_lower)
    message(FATAL_ERROR "ZELVAR_WEBVIEW2_BOOTSTRAPPER (${ZELVAR_WEBVIEW2_BOOTSTRAPPER}) has SHA-256 "
      "${_actual}, not ZELVAR_WEBVIEW2_BOOTSTRAPPER_SHA256 ${_digest}")
  endif()
  add_custom_command(OUTPUT ${_embedded}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ZELVAR_WEBVIEW2_BOOTSTRAPPER} -DOUTPUT=${_embedded}
            -DEXPECTED_SHA256=${_digest} -P ${_embed_script}
    DEPENDS ${ZELVAR_WEBVIEW2_BOOTSTRAPPER} ${_embed_depends}
    COMMENT "embedding the WebView2 bootstrapper"
    VERBATIM)
else()
  add_custom_command(OUTPUT ${_embedded}
    COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:standin-webview2-setup> -DOUTPUT=${_embedded} -P ${_embed_script}
    DEPENDS standin-webview2-setup ${_embed_depends}
    COMMENT "embedding the stand-in WebView2 bootstrapper"
    VERBATIM)
endif()

add_library(zelvar_bootstrapper STATIC ${_embedded})
target_include_directories(zelvar_bootstrapper PRIVATE ${CMAKE_SOURCE_DIR}/src)
