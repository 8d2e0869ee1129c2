# The build settings of a dev build, shared by the cross build and the host (fuzz) build:
# the test signing key of tools/fixtures and the loopback download server.
get_filename_component(_zelvar_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(STRINGS "${_zelvar_root}/tools/fixtures/minisign-test.pub" _zelvar_dev_pub_lines)
list(GET _zelvar_dev_pub_lines 1 ZELVAR_DEV_SIGNING_PUBLIC_KEY)
set(ZELVAR_DEV_DOWNLOAD_BASE "https://localhost:8443")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_zelvar_root}/tools/fixtures/minisign-test.pub")
