# Values compiled into the program: the signing public key, the CA bundle that TLS trusts and
# the download server's base URL. Dev builds default to the test fixtures in tools/fixtures;
# release builds must name the publisher's key and server.
set(_fixtures "${CMAKE_SOURCE_DIR}/tools/fixtures")
# The roots that release builds trust unless told otherwise: Debian's ca-certificates.
set(ZELVAR_RELEASE_DEFAULT_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt")
if(ZELVAR_BUILD_KIND STREQUAL "dev")
  include(${CMAKE_CURRENT_LIST_DIR}/dev_settings.cmake)
  set(_default_key "${ZELVAR_DEV_SIGNING_PUBLIC_KEY}")
  set(_default_ca "${_fixtures}/test-ca.pem")
  set(_default_base "${ZELVAR_DEV_DOWNLOAD_BASE}")
else()
  set(_default_key "")
  set(_default_ca "${ZELVAR_RELEASE_DEFAULT_CA_BUNDLE}")
  set(_default_base "")
endif()
set(ZELVAR_SIGNING_PUBLIC_KEY "${_default_key}" CACHE STRING
  "minisign public key (the base64 line of the .pub file) that every payload and setup program is signed for")
set(ZELVAR_CA_BUNDLE "${_default_ca}" CACHE FILEPATH
  "PEM bundle of the root certificates that HTTPS trusts (release: Debian's ca-certificates)")
set(ZELVAR_DOWNLOAD_BASE "${_default_base}" CACHE STRING
  "https:// address of the download server, without the /downloads path")

if(NOT ZELVAR_SIGNING_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "ZELVAR_SIGNING_PUBLIC_KEY must be set to the publisher's minisign public key")
endif()
string(LENGTH "${ZELVAR_SIGNING_PUBLIC_KEY}" _key_length)
if(NOT _key_length EQUAL 56)
  message(FATAL_ERROR "ZELVAR_SIGNING_PUBLIC_KEY must be 56 characters of base64 (got ${_key_length})")
endif()
if(NOT EXISTS "${ZELVAR_CA_BUNDLE}")
  message(FATAL_ERROR "ZELVAR_CA_BUNDLE (${ZELVAR_CA_BUNDLE}) does not exist")
endif()
if(NOT ZELVAR_DOWNLOAD_BASE MATCHES "^https://[^/\"\\]+$")
  message(FATAL_ERROR "ZELVAR_DOWNLOAD_BASE must be https://host[:port] with no path (got '${ZELVAR_DOWNLOAD_BASE}')")
endif()

set(_generated "${CMAKE_BINARY_DIR}/generated/build_settings.cpp")
add_custom_command(OUTPUT "${_generated}"
  COMMAND ${CMAKE_COMMAND}
    "-DOUTPUT=${_generated}"
    "-DSIGNING_PUBLIC_KEY=${ZELVAR_SIGNING_PUBLIC_KEY}" "-DDOWNLOAD_BASE=${ZELVAR_DOWNLOAD_BASE}"
    -P "${CMAKE_SOURCE_DIR}/cmake/embed_build_settings.cmake"
  DEPENDS "${CMAKE_SOURCE_DIR}/cmake/embed_build_settings.cmake"
  COMMENT "build settings: signing key, download base"
  VERBATIM)
target_sources(zelvar_core PRIVATE "${_generated}")

# The CA bundle, compressed into the install engine (the only code that opens connections).
find_program(ZELVAR_BROTLI brotli REQUIRED)
set(ZELVAR_CA_BUNDLE_SOURCE "${CMAKE_BINARY_DIR}/generated/ca_bundle_data.cpp")
add_custom_command(OUTPUT "${ZELVAR_CA_BUNDLE_SOURCE}"
  COMMAND ${CMAKE_COMMAND}
    "-DINPUT=${ZELVAR_CA_BUNDLE}" "-DOUTPUT=${ZELVAR_CA_BUNDLE_SOURCE}" "-DBROTLI=${ZELVAR_BROTLI}"
    -P "${CMAKE_SOURCE_DIR}/cmake/embed_ca_bundle.cmake"
  DEPENDS "${ZELVAR_CA_BUNDLE}" "${CMAKE_SOURCE_DIR}/cmake/embed_ca_bundle.cmake"
          "${CMAKE_SOURCE_DIR}/cmake/c_byte_array.cmake"
  COMMENT "CA bundle: compress and embed"
  VERBATIM)
