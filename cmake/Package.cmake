# The Debian package, built by CPack from the install rules: `make package`.
# Its dependencies are worked out by dpkg-shlibdeps from the executable and
# the desktop module (Qt). A test among the install checks runs lintian on
# it (tests/install).
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velloran)
set(CPACK_PACKAGE_VENDOR Kelmorane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "meeting, task and urgent mail reminders sent to your phone")
set(CPACK_PACKAGE_DESCRIPTION
    "Velloran runs in the background of a desktop session (or as a systemd user\n\
service), reads the calendar, task list and inbox kept on disk (vdir folders\n\
as vdirsyncer, khal and todoman keep them, iCalendar files, a Maildir) and,\n\
inside a daily notification window, sends short e-mails that reach a phone:\n\
meeting reminders, the first meeting of the day, task reminders and urgent\n\
incoming mail.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velloran developers <velloran@kelmorane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The trust store TLS connections are verified against; opening the help
# page and web addresses; the window on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils, qt6-wayland")
# What keeps the calendar, tasks and inbox on disk.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "vdirsyncer, khal, todoman, isync")
# The Debian revision: the package is upstream version 1 of its packaging.
# debian/changelog's first entry carries the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

# What Debian asks of every package beside its files: the copyright file
# and the changelog in the package's doc folder, and the lintian overrides
# with the reasons for the warnings that stay. Only the package carries
# them (component "deb"): a plain `make install` leaves them out.
set(_deb_data ${CMAKE_SOURCE_DIR}/data/debian)
set(_deb_changelog ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${_deb_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND gzip -9 -n -c ${_deb_data}/changelog > ${_deb_changelog}
  DEPENDS ${_deb_data}/changelog
  VERBATIM)
add_custom_target(velloran_deb_changelog ALL DEPENDS ${_deb_changelog})
install(FILES ${_deb_data}/copyright ${_deb_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velloran COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${_deb_data}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velloran
        COMPONENT deb EXCLUDE_FROM_ALL)
# Every installed file, then the package's own.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")

# `make install` and CPack build nothing themselves: the Makefile builds
# first, and a package check run among the tests never starts a build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(CPack)
