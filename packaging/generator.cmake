# Read by cpack once for each generator: the Debian package installs under the suite's
# installation directory; the archives hold the installation folder's contents.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CPACK_VIDEVU_DEB_PREFIX})
endif()
