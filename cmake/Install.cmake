# Install rules and the Debian package.
#
# Layout (the same in the build tree, whose share/ links to the checkout, and in any prefix):
#   bin/grammar, bin/grammar-server
#   share/quorlix-grammar/assets/    the app's scenes, templates, pictures, sounds
#   share/quorlix-grammar/pages/     the pages made from the course (the knowledge tree)
#   share/quorlix-grammar/content/   the sample course the server builds its data files from
#   share/applications/org.quorlix.grammar.desktop, share/icons/hicolor/scalable/apps/…svg
#   share/doc/quorlix-grammar/          the README, and examples/ for running the server
# Both programs look beside themselves first (../share/quorlix-grammar).

set(GRAMMAR_DATA_DEST ${CMAKE_INSTALL_DATADIR}/quorlix-grammar)

# The build tree mirrors the install tree, so the programs run from it without knowing the
# checkout's path.
set(GRAMMAR_BUILD_SHARE ${CMAKE_BINARY_DIR}/share/quorlix-grammar)
file(MAKE_DIRECTORY ${GRAMMAR_BUILD_SHARE})
foreach(dir assets content)
  if(NOT IS_SYMLINK ${GRAMMAR_BUILD_SHARE}/${dir})
    file(REMOVE_RECURSE ${GRAMMAR_BUILD_SHARE}/${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${GRAMMAR_BUILD_SHARE}/${dir} SYMBOLIC)
  endif()
endforeach()

install(TARGETS grammar grammar-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${GRAMMAR_DATA_DEST}/assets)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/content/ DESTINATION ${GRAMMAR_DATA_DEST}/content)
install(DIRECTORY ${GRAMMAR_PAGES_DIR}/ DESTINATION ${GRAMMAR_DATA_DEST}/pages)
install(FILES ${CMAKE_SOURCE_DIR}/dist/org.quorlix.grammar.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/ui/app-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME org.quorlix.grammar.svg)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorlix-grammar)
# For self-hosters (README, "Running the server"): a service unit, its configuration and a
# reverse proxy in front of it.
install(FILES ${CMAKE_SOURCE_DIR}/dist/grammar-server.service ${CMAKE_SOURCE_DIR}/dist/grammar-server.conf
              ${CMAKE_SOURCE_DIR}/dist/grammar-nginx.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorlix-grammar/examples)

# cpack -G DEB (from the build folder) makes quorlix-grammar_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlix-grammar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorlix")
set(CPACK_PACKAGE_CONTACT "Quorlix grammar team <grammar@quorlix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "English grammar by spaced repetition, for Chinese-speaking learners")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Sign in, choose a course book and study lessons of timed choice and fill-in\nquestions that come back at growing intervals. Includes the reference server\n(grammar-server) with a sample course.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://grammar.quorlix.example/")
# The shared libraries come from dpkg-shlibdeps; the rest is what the app needs at run time:
# a Chinese font to draw its text, the CA list for https, the desktop opener for pages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
