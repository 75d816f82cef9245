# Run by cpack on the staged files before each package is made: compressed manual pages, the
# Debian package's own files, the options files of the Debian package and the RPM in /etc,
# and fixed times so that two builds give the same bytes. Modes are set here or come from the
# umask, never from the source tree's files.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(dir ${CPACK_VIDEVU_PACKAGING_DIR})
set(mode_file OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/*)
list(FILTER pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    set(prefix ${CPACK_PACKAGING_INSTALL_PREFIX})
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
    set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
    file(COPY ${dir}/copyright DESTINATION ${doc} FILE_PERMISSIONS ${mode_file})
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC) # SOURCE_DATE_EPOCH when set
    set(version ${CPACK_PACKAGE_VERSION})
    set(maintainer ${CPACK_PACKAGE_CONTACT})
    configure_file(${dir}/changelog.in ${doc}/changelog @ONLY
        FILE_PERMISSIONS ${mode_file})
    execute_process(COMMAND gzip -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
    file(COPY ${dir}/lintian-overrides/${CPACK_PACKAGE_NAME}
        DESTINATION ${root}/usr/share/lintian/overrides FILE_PERMISSIONS ${mode_file})
endif()
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    # The options files move to /etc; links stand in their place.
    foreach(conf methods/videvu.opts localopts)
        get_filename_component(name ${conf} NAME)
        file(MAKE_DIRECTORY ${root}${CPACK_VIDEVU_DEB_CONFIG})
        file(RENAME ${root}${prefix}/${conf} ${root}${CPACK_VIDEVU_DEB_CONFIG}/${name})
        file(CREATE_LINK ${CPACK_VIDEVU_DEB_CONFIG}/${name} ${root}${prefix}/${conf} SYMBOLIC)
    endforeach()
    # man finds the pages through links in its own tree.
    foreach(page IN LISTS pages)
        string(REGEX MATCH "man[1-9]/[^/]+$" rel ${page})
        get_filename_component(sub ${rel} DIRECTORY)
        file(MAKE_DIRECTORY ${root}/usr/share/man/${sub})
        file(CREATE_LINK ${prefix}/share/man/${rel}.gz ${root}/usr/share/man/${rel}.gz SYMBOLIC)
    endforeach()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${root} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
        COMMAND_ERROR_IS_FATAL ANY)
endif()
