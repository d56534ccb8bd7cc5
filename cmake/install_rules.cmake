# `make install` (PREFIX, DESTDIR) and `make deb`: the program and zr7 in bin, the video module
# in lib/kelvas5 (the program looks for it there, relative to itself, as for the data set in
# share/kelvas5), and what a desktop wants: an entry, icons, AppStream metainfo, manual pages,
# bash completion and the copyright. Paths are literal, not GNUInstallDirs', because the
# program finds its files from its own location.
set(K5_HOMEPAGE "https://kelvas5.example.org" CACHE STRING
    "The project's web address, for the AppStream metainfo and the package")
set(K5_MAINTAINER "The kelvas5 developers <kelvas5@example.org>" CACHE STRING
    "The package's maintainer, name and address")
set(pack ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${PROJECT_BINARY_DIR}/packaging)

configure_file(${pack}/org.kelvas5.Kelvas5.metainfo.xml.in
               ${staged}/org.kelvas5.Kelvas5.metainfo.xml @ONLY)
configure_file(${pack}/changelog.in ${staged}/changelog @ONLY)

# Debian wants manual pages and the changelog compressed, reproducibly (-n: no name, no time).
find_program(GZIP gzip REQUIRED)
set(compressed "")
foreach(pair "${pack}/kelvas5.6;kelvas5.6.gz" "${pack}/zr7.1;zr7.1.gz"
             "${staged}/changelog;changelog.gz")
    list(GET pair 0 in)
    list(GET pair 1 out)
    add_custom_command(OUTPUT ${staged}/${out}
                       COMMAND ${GZIP} -9nc ${in} > ${staged}/${out}
                       DEPENDS ${in}
                       COMMENT "Compressing ${out}")
    list(APPEND compressed ${staged}/${out})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${compressed})

install(TARGETS kelvas5 zr7 RUNTIME DESTINATION bin)
install(TARGETS k5video LIBRARY DESTINATION lib/kelvas5)
list(TRANSFORM K5_DATA_FILES PREPEND ${PROJECT_BINARY_DIR}/data/ OUTPUT_VARIABLE data_files)
install(FILES ${data_files} DESTINATION share/kelvas5)
install(FILES ${pack}/org.kelvas5.Kelvas5.desktop DESTINATION share/applications)
install(FILES ${staged}/org.kelvas5.Kelvas5.metainfo.xml DESTINATION share/metainfo)
install(FILES ${pack}/kelvas5.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size IN LISTS K5_ICON_SIZES)
    install(FILES ${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/kelvas5.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${staged}/kelvas5.6.gz DESTINATION share/man/man6)
install(FILES ${staged}/zr7.1.gz DESTINATION share/man/man1)
install(FILES ${pack}/kelvas5.bash-completion DESTINATION share/bash-completion/completions
        RENAME kelvas5)
# zr7's completion is in the same file; bash-completion loads a command's file by its name.
install(CODE "file(CREATE_LINK kelvas5
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/bash-completion/completions/zr7\" SYMBOLIC)")
install(FILES ${pack}/copyright ${staged}/changelog.gz DESTINATION share/doc/kelvas5)

# make deb: CPack's DEB generator, installed under /usr, stripped, its Depends from the
# libraries the program and the module link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvas5)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${K5_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${K5_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s MS-DOS demo with its tracker music, in a window")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kelvas5 plays a 320x200, 256-colour MS-DOS demo and its Scream Tracker 3
module on the Linux desktop, in a real window with real sound, a sharp 4:3
picture and its five scenes in step with the music. It can pause, seek and
loop, record the demo frame by frame or into one video file, and comes with
a data set of its own, made in code, and zr7, a tool for the demo's formats.")
# Not games: Debian's games section wants its programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${K5_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
