# The Debian package:  cmake --build build --target package  writes
# build/qtam-vuroz_VERSION_ARCH.deb (the program stripped, its debug symbols apart in
# qtam-vuroz-dbgsym_VERSION_ARCH.ddeb), from what `cmake --install` puts under /usr.
set(QTAM_PACKAGE_MAINTAINER "Q-TAM-VM-Vuroz developers <qtam-vuroz@example.com>"
    CACHE STRING "the Maintainer of the Debian package: a name and a mail address")

if(NOT HELP2MAN)
  message(WARNING "help2man not found: the Debian package would lack the man page qtam-vuroz(1)")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qtam-vuroz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "${QTAM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QTAM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front-end of the Q-TAM-VM optical line sensor")
set(CPACK_PACKAGE_DESCRIPTION "Runs, sets up and records the Q-TAM-VM optical line sensor on one RS-232 line:
the sensor's identity, its parameter sets, the measurement live with its
tolerance test, the video signal, a data recorder, teach and calibration.
The same jobs run without the window from the command line, and the
measurements go to an MQTT broker of the plant: a systemd service runs one
sensor unattended.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# the libraries' packages found by dpkg-shlibdeps; adduser for the service's user
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/dbgsym.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm
                                       ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
