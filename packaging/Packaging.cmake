# What is installed, and the Debian package made of it (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

install(TARGETS trovander trovander-open trovander-index trovander-mkdb trovander-search
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The reader trovander-search starts in its own place when no running copy answers: no user starts it by name.
install(TARGETS trovander-search-index RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/trovander)
install(FILES packaging/trovander.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/trovander.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Texts that carry the version or the release date are made from the project's, never written twice.
set(generated ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/org.example.trovander.metainfo.xml.in ${generated}/org.example.trovander.metainfo.xml
               @ONLY)
install(FILES ${generated}/org.example.trovander.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_CONTACT "Trovander developers <trovander@trovander.example>")
# The changelog's date in the form Debian asks for, from the release date (C locale: English day names).
execute_process(COMMAND env LC_ALL=C date -u -R -d "${TROVANDER_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE TROVANDER_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(packaging/changelog.in ${generated}/changelog @ONLY)

# Manual pages and the changelog go in compressed as Debian wants them: gzip -9, without a name or time
# stamp, so that the same source gives the same package.
set(compressed)
foreach(page trovander trovander-open trovander-index trovander-mkdb trovander-search)
  configure_file(packaging/man/${page}.1.in ${generated}/man/${page}.1 @ONLY)
  list(APPEND compressed ${generated}/man/${page}.1)
endforeach()
list(APPEND compressed ${generated}/changelog)
set(compressed_outputs)
foreach(file IN LISTS compressed)
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9 -n -f -k ${file} DEPENDS ${file} VERBATIM)
  list(APPEND compressed_outputs ${file}.gz)
endforeach()
add_custom_target(trovander_compressed_docs ALL DEPENDS ${compressed_outputs})
foreach(page trovander trovander-open trovander-index trovander-mkdb trovander-search)
  install(FILES ${generated}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# Debian's names for a native package's documents.
set(docs ${CMAKE_INSTALL_DATADIR}/doc/trovander)
install(FILES packaging/copyright DESTINATION ${docs})
install(FILES ${generated}/changelog.gz DESTINATION ${docs})

set(CPACK_PACKAGE_NAME trovander)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Trovander")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop file finder over an index of every mounted drive")
# Lines of the long description stay within 80 columns, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Trovander keeps an index of every file and folder on every mounted drive in"
  "one password-protected database and finds any of them by a part of its name,"
  "where *, ? and blanks stand for any run of characters. The list of hits shows"
  "each entry's folder, size and date of last change and can be sorted by any"
  "column; a chosen file opens with the program the desktop names for its type."
  ""
  "Beside the program come trovander-search, which searches the index from a"
  "shell by the search box's rules, trovander-index, which rebuilds an index over"
  "given folders, trovander-mkdb, which makes an empty one, and trovander-open,"
  "which opens files as a double-click in the program does.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the program links, as dpkg-shlibdeps finds them; the fonts its windows are drawn for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-dejavu-core, shared-mime-info, xdg-utils")
include(CPack)
