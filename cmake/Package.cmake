# The Debian package, built by CPack from the install rules: `make package`.
# Its dependencies are worked out by dpkg-shlibdeps from the executable and
# the desktop module (Qt).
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
# `make install` and CPack build nothing themselves: the Makefile builds
# first, and a package check run among the tests never starts a build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(CPack)
