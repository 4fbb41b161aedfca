# Installed layout and the Debian packages.
#
#   <prefix>/bin                     kavrel, skavrel, wexlan, kavrel-cli (component "kavrel")
#   <prefix>/share/kavrel/install    the shipped databases (read-only; `init` copies them)
#   <prefix>/share/kavrel/help       the help pages, one folder per language
#   <prefix>/share/applications, icons, metainfo, man, doc
#   <prefix>/bin/kavrel-scale-sim    the scale simulator (component "scalesim", its own package)
#
# The programs find <prefix>/share/kavrel beside their own <prefix>/bin; each user's
# writable program folder is then ~/.local/share/kavrel (or $KAVREL_PROGRAM_PATH).
include(GNUInstallDirs)

set(KAVREL_RELEASE_DATE 2026-12-13)
set(KAVREL_RELEASE_DATE_RFC "Sun, 13 Dec 2026 00:00:00 +0000")
set(KAVREL_APP_ID org.kavrel.kavrel)
set(kavrel_dist ${CMAKE_SOURCE_DIR}/dist)
set(kavrel_gen ${CMAKE_BINARY_DIR}/dist)
set(kavrel_share ${CMAKE_INSTALL_DATADIR}/kavrel)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kavrel skavrel wexlan kavrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kavrel)
install(FILES ${kavrel_install_files} DESTINATION ${kavrel_share}/install COMPONENT kavrel)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/help/ DESTINATION ${kavrel_share}/help COMPONENT kavrel)
install(TARGETS kavrel-scale-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT scalesim)
install(FILES ${CMAKE_SOURCE_DIR}/tools/scale-sim/sample-sales.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kavrel-scale-sim COMPONENT scalesim)

# The unattended transfer's systemd user units (switched on per user, from the
# editor's settings or with systemctl --user).
file(GLOB kavrel_systemd_units CONFIGURE_DEPENDS ${kavrel_dist}/systemd/*.service ${kavrel_dist}/systemd/*.timer)
install(FILES ${kavrel_systemd_units} DESTINATION lib/systemd/user COMPONENT kavrel)

# Desktop integration.
file(GLOB kavrel_desktop_files CONFIGURE_DEPENDS ${kavrel_dist}/applications/*.desktop)
install(FILES ${kavrel_desktop_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT kavrel)
configure_file(${kavrel_dist}/metainfo/${KAVREL_APP_ID}.metainfo.xml.in
               ${kavrel_gen}/${KAVREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${kavrel_gen}/${KAVREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT kavrel)

# Icons: the SVG is the drawing; the PNG sizes are rendered from it.
file(GLOB kavrel_icons CONFIGURE_DEPENDS ${kavrel_dist}/icons/*.svg)
install(FILES ${kavrel_icons} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT kavrel)
find_program(KAVREL_RSVG_CONVERT rsvg-convert)
set(kavrel_generated)
if(KAVREL_RSVG_CONVERT)
    foreach(size 16 24 32 48 64 128 256)
        foreach(svg ${kavrel_icons})
            get_filename_component(icon ${svg} NAME)
            string(REGEX REPLACE "\\.svg$" "" icon ${icon})
            set(png ${kavrel_gen}/icons/${size}x${size}/${icon}.png)
            add_custom_command(OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${kavrel_gen}/icons/${size}x${size}
                COMMAND ${KAVREL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
                DEPENDS ${svg} VERBATIM)
            list(APPEND kavrel_generated ${png})
            install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                    COMPONENT kavrel)
        endforeach()
    endforeach()
else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: the package gets no PNG icons")
endif()

# Manual pages and the Debian documentation files, compressed as Debian wants them.
function(kavrel_gzip source target)
    add_custom_command(OUTPUT ${target}
        COMMAND gzip -9nc ${source} > ${target}
        DEPENDS ${source} VERBATIM)
endfunction()
foreach(page kavrel kavrel-cli skavrel wexlan kavrel-scale-sim)
    configure_file(${kavrel_dist}/man/${page}.1 ${kavrel_gen}/man/${page}.1 @ONLY)
    kavrel_gzip(${kavrel_gen}/man/${page}.1 ${kavrel_gen}/man/${page}.1.gz)
    list(APPEND kavrel_generated ${kavrel_gen}/man/${page}.1.gz)
    if(page STREQUAL "kavrel-scale-sim")
        set(component scalesim)
    else()
        set(component kavrel)
    endif()
    install(FILES ${kavrel_gen}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
foreach(package kavrel kavrel-scale-sim)
    set(KAVREL_PACKAGE ${package})
    configure_file(${kavrel_dist}/changelog.in ${kavrel_gen}/doc/${package}/changelog @ONLY)
    kavrel_gzip(${kavrel_gen}/doc/${package}/changelog ${kavrel_gen}/doc/${package}/changelog.gz)
    list(APPEND kavrel_generated ${kavrel_gen}/doc/${package}/changelog.gz)
    if(package STREQUAL "kavrel")
        set(component kavrel)
    else()
        set(component scalesim)
    endif()
    install(FILES ${kavrel_gen}/doc/${package}/changelog.gz ${kavrel_dist}/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
add_custom_target(kavrel_dist ALL DEPENDS ${kavrel_generated})

# Debian packages: `cpack -G DEB` in a build folder (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VENDOR "KAVREL developers")
set(CPACK_PACKAGE_CONTACT "KAVREL developers <kavrel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kavrel scalesim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from what the programs link; plug-ins Qt loads at run
# time (the SQLite driver, the display platforms) are not linked and are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_KAVREL_PACKAGE_NAME kavrel)
set(CPACK_DEBIAN_KAVREL_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_KAVREL_PACKAGE_RECOMMENDS "fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_KAVREL_PACKAGE_SUGGESTS kavrel-scale-sim)
set(CPACK_COMPONENT_KAVREL_DESCRIPTION "master data, transfers and sales of retail scales
KAVREL keeps the master data of 500-series retail scales (articles, sections,
VAT rates, tares, label formats, texts, ingredients, keyboards, logos,
operators), turns it into the scales' records, sends them to the scales over
TCP and collects their sales for statistics and reports.
.
The package holds the editor kavrel, the customer launcher skavrel, the update
manager wexlan and the command-line tool kavrel-cli.")
set(CPACK_DEBIAN_SCALESIM_PACKAGE_NAME kavrel-scale-sim)
set(CPACK_COMPONENT_SCALESIM_DESCRIPTION "retail scale simulator for trying KAVREL transfers
kavrel-scale-sim stands in for a 500-series retail scale on the network: it
takes records on TCP port 3000, checks their framing and stores them, and
answers a sales request by connecting back and sending the lines of a file.")
include(CPack)
