# The setup page: built from ui/ with Vite and compiled into the zelvar library,
# each file Brotli-compressed. ./dev installs the page's node packages (npm ci in ui/).
find_program(ZELVAR_NODE node REQUIRED)
set(ZELVAR_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
if(NOT EXISTS ${ZELVAR_UI_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "ui/node_modules is missing: run ./dev build (it runs npm ci in ui/)")
endif()

set(ZELVAR_PAGE_DIST ${CMAKE_BINARY_DIR}/page/dist CACHE INTERNAL "the built page")
set(_gen ${CMAKE_BINARY_DIR}/generated)
file(GLOB_RECURSE _page_sources CONFIGURE_DEPENDS ${ZELVAR_UI_DIR}/src/*)
list(APPEND _page_sources
  ${ZELVAR_UI_DIR}/index.html ${ZELVAR_UI_DIR}/vite.config.js
  ${ZELVAR_UI_DIR}/package.json ${ZELVAR_UI_DIR}/package-lock.json)

add_custom_command(
  OUTPUT ${ZELVAR_PAGE_DIST}/index.html
  COMMAND ${ZELVAR_NODE} node_modules/vite/bin/vite.js build --logLevel warn
          --outDir ${ZELVAR_PAGE_DIST} --emptyOutDir
  WORKING_DIRECTORY ${ZELVAR_UI_DIR}
  DEPENDS ${_page_sources}
  COMMENT "page: vite build"
  VERBATIM)

add_custom_command(
  OUTPUT ${_gen}/window/embedded_content_data.cpp ${_gen}/window/embedded_content_digests.h
  COMMAND ${ZELVAR_NODE} ${ZELVAR_UI_DIR}/scripts/embed.mjs ${ZELVAR_PAGE_DIST} ${_gen}
  DEPENDS ${ZELVAR_PAGE_DIST}/index.html ${ZELVAR_UI_DIR}/scripts/embed.mjs
          ${ZELVAR_UI_DIR}/scripts/content-policy.mjs ${ZELVAR_UI_DIR}/scripts/content-types.mjs
          ${ZELVAR_UI_DIR}/content-security-policy.txt
  COMMENT "page: compress and embed"
  VERBATIM)
add_custom_target(page-content DEPENDS ${_gen}/window/embedded_content_data.cpp ${_gen}/window/embedded_content_digests.h)

target_sources(zelvar PRIVATE ${_gen}/window/embedded_content_data.cpp)
# The digests header is for the tests of the embedded content.
target_include_directories(zelvar PUBLIC ${_gen})
add_dependencies(zelvar page-content)
