# Read by cpack once for each generator: the Debian package and the RPM install under the
# suite's installation directory; the archives hold the installation folder's contents.
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CPACK_VIDEVU_DEB_PREFIX})
endif()
