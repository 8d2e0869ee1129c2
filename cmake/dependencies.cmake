# The static third-party libraries built by deps/build.sh.
if(NOT ZELVAR_DEPS_PREFIX)
  set(ZELVAR_DEPS_PREFIX "$ENV{ZELVAR_DEPS_PREFIX}")
endif()
if(NOT EXISTS "${ZELVAR_DEPS_PREFIX}/.complete")
  message(FATAL_ERROR "ZELVAR_DEPS_PREFIX (${ZELVAR_DEPS_PREFIX}) is not a finished deps/build.sh prefix")
endif()
set(ZELVAR_DEPS_PREFIX "${ZELVAR_DEPS_PREFIX}" CACHE PATH "prefix of the third-party static libraries")
list(APPEND CMAKE_PREFIX_PATH "${ZELVAR_DEPS_PREFIX}")
list(APPEND CMAKE_FIND_ROOT_PATH "${ZELVAR_DEPS_PREFIX}")

add_library(zelvar_json INTERFACE)
target_include_directories(zelvar_json SYSTEM INTERFACE "${ZELVAR_DEPS_PREFIX}/include")
add_library(zelvar::json ALIAS zelvar_json)

# libsodium alone, for the host-independent signature checks in src/core.
add_library(zelvar_sodium INTERFACE)
target_include_directories(zelvar_sodium SYSTEM INTERFACE "${ZELVAR_DEPS_PREFIX}/include")
target_compile_definitions(zelvar_sodium INTERFACE SODIUM_STATIC)
target_link_libraries(zelvar_sodium INTERFACE "${ZELVAR_DEPS_PREFIX}/lib/libsodium.a")
add_library(zelvar::sodium ALIAS zelvar_sodium)

# The Brotli decoder alone, for the streams compiled into the program (src/core).
add_library(zelvar_brotli INTERFACE)
target_include_directories(zelvar_brotli SYSTEM INTERFACE "${ZELVAR_DEPS_PREFIX}/include")
target_link_libraries(zelvar_brotli INTERFACE
  "${ZELVAR_DEPS_PREFIX}/lib/libbrotlidec.a" "${ZELVAR_DEPS_PREFIX}/lib/libbrotlicommon.a")
add_library(zelvar::brotli ALIAS zelvar_brotli)

include(${CMAKE_CURRENT_LIST_DIR}/delay_load.cmake)
set(_lib "${ZELVAR_DEPS_PREFIX}/lib")
add_library(zelvar_third_party INTERFACE)
target_include_directories(zelvar_third_party SYSTEM INTERFACE "${ZELVAR_DEPS_PREFIX}/include")
target_compile_definitions(zelvar_third_party INTERFACE CURL_STATICLIB SODIUM_STATIC ZIP_STATIC)
target_link_libraries(zelvar_third_party INTERFACE
  "${_lib}/libcurl.a" "${_lib}/libmbedtls.a" "${_lib}/libmbedx509.a" "${_lib}/libmbedcrypto.a"
  "${_lib}/libzip.a" "${_lib}/libz.a" "${_lib}/libsodium.a"
  "${_lib}/libbrotlidec.a" "${_lib}/libbrotlicommon.a"
  ws2_32 crypt32 zelvar::bcrypt_delay advapi32)
add_library(zelvar::third_party ALIAS zelvar_third_party)

find_package(GTest REQUIRED CONFIG PATHS "${ZELVAR_DEPS_PREFIX}" NO_DEFAULT_PATH)
