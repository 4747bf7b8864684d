# The Debian package (scripts/package.sh): both programs, the menu entry and icons, a man page for
# each program and the README. The libraries it needs come from dpkg-shlibdeps.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages kartolino.1 kartolino-cli.1)
set(man_gzipped)
foreach(page IN LISTS man_pages)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  # -n: no name or time stamp inside, so the same page always packs the same.
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${gz}
                     DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
                     VERBATIM)
  list(APPEND man_gzipped ${gz})
endforeach()
add_custom_target(kartolino_man_pages ALL DEPENDS ${man_gzipped})
install(FILES ${man_gzipped} DESTINATION share/man/man1)
install(FILES README.md DESTINATION share/doc/kartolino)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kartolino)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KARTOLINO_MAKER_NAME}")
set(CPACK_PACKAGE_CONTACT "${KARTOLINO_MAKER_NAME} <kartolino@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KARTOLINO_MAKER_NAME} <kartolino@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Adressbuch für eine Person, mit Kommandozeilenwerkzeug")
# The summary becomes the first line; CPack indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kartolino führt eine sortierte Namensliste mit Anschrift, Telefon, Fax, Handy,
Firmentelefon, E-Mail, URL und Bemerkung je Kontakt. Die Daten liegen in
Records.dat, Byte für Byte wie bei den Windows-Versionen des Programms.
kartolino-cli liest und ändert dieselbe Datei von der Kommandozeile.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KARTOLINO_MAKER_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's German texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
