# Packages (CPack): the Windows build makes the zip, a native build the Debian package, the RPM
# and the tarball. Each holds what the `videvu` install component installs; test tools install
# into another component and stay out. scripts/package.sh makes them (and the MSI, with wixl,
# from the zip's files).
set(CPACK_PACKAGE_NAME videvu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "videvu developers")
set(CPACK_PACKAGE_CONTACT "videvu developers <videvu@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "job-execution method for jobs on the QZB mainframe")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "The method that the job manager starts for each action on a job that runs on"
    "a QZB mainframe: it launches RQK jobs, DLN applications and operations and CA7"
    "jobs through the gateway task on the mainframe, follows them to their end and"
    "reports their outcome. With its message catalogs, code-set tables, the code-set"
    "converter ucvconv, the catalog compiler mkcat and the gateway simulator qzbgw.")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};videvu;videvu;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The archives unpack into the installation folder itself.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME videvu-${PROJECT_VERSION}-win64)
else()
    set(CPACK_GENERATOR "DEB;RPM;TGZ")
    set(CPACK_PACKAGE_FILE_NAME videvu-${PROJECT_VERSION}-linux-x86_64)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION misc)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # The suite's installation directory; the method finds everything relative to it.
    set(CPACK_VIDEVU_DEB_PREFIX /opt/kvx)
    # An upgrade keeps a site's edits of the options files. Debian keeps such files in /etc
    # (beside the suite's /etc/grendix); the installation directory holds links to them.
    set(CPACK_VIDEVU_DEB_CONFIG /etc/kvx)
    file(WRITE ${CMAKE_BINARY_DIR}/conffiles
        "${CPACK_VIDEVU_DEB_CONFIG}/videvu.opts\n${CPACK_VIDEVU_DEB_CONFIG}/localopts\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/conffiles)
    # The RPM: the same tree; no build host, times and the changelog date from
    # SOURCE_DATE_EPOCH (set by scripts/package.sh), file times clamped to it.
    set(CPACK_RPM_FILE_NAME videvu-${PROJECT_VERSION}.x86_64.rpm)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE x86_64)
    set(CPACK_RPM_PACKAGE_RELEASE 1)
    set(CPACK_RPM_PACKAGE_SUMMARY "Job-execution method for jobs on the QZB mainframe")
    set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
    set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-proprietary")
    # The links to /etc/kvx and from /usr/share/man hold absolute names: not relocatable.
    set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
    set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
    set(CPACK_RPM_PACKAGE_URL "https://example.org/videvu")
    set(CPACK_RPM_USER_FILELIST
        "%config(noreplace) ${CPACK_VIDEVU_DEB_CONFIG}/videvu.opts"
        "%config(noreplace) ${CPACK_VIDEVU_DEB_CONFIG}/localopts")
    # Only the folders of its own; /etc, /opt and /usr/share/man belong to the system.
    set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
        /etc /opt /usr/share/man /usr/share/man/man1)
    set(CPACK_RPM_SPEC_MORE_DEFINE
        "%define _buildhost reproducible
%define packager ${CPACK_PACKAGE_CONTACT}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none")
    set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_BINARY_DIR}/rpm-changelog)
    string(TIMESTAMP rpm_date "%a %b %d %Y" UTC)
    file(WRITE ${CPACK_RPM_CHANGELOG_FILE}
        "* ${rpm_date} ${CPACK_PACKAGE_CONTACT} - ${PROJECT_VERSION}-1\n"
        "- Packaged as an RPM.\n")
endif()

# Per generator: the Debian package's prefix and its Debian files, fixed modes and times.
set(CPACK_VIDEVU_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/generator.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/stage.cmake)
include(CPack)

# What the packages hold, without the tests: every program and generated file of the default
# build but the test and benchmark programs. scripts/package.sh builds this target.
function(videvu_shipped_targets out dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(result)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
        if(type MATCHES "^(EXECUTABLE|UTILITY)$" AND NOT excluded
           AND NOT t MATCHES "(_tests|_bench)$|^(gtest|gmock)")
            list(APPEND result ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        videvu_shipped_targets(more ${sub})
        list(APPEND result ${more})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
videvu_shipped_targets(shipped_targets ${PROJECT_SOURCE_DIR})
add_custom_target(shipped DEPENDS ${shipped_targets})
