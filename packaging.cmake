# The Debian package: `cpack -G DEB` in a build directory (or `cmake --build build --target
# package`) gives tellwick_<version>_<arch>.deb with the dialog, the console tool, the
# simulated device, their man pages, completion for tellwick-cli, the desktop entry and the
# icons. Library dependencies come from dpkg-shlibdeps. scripts/package.sh builds it in
# Release with Debian's build flags and checks it with lintian.
include(GNUInstallDirs)

# The simulated device goes into the package too, so that a technician can try both tools
# without a device.
if(TARGET tellwick-devsim)
  install(TARGETS tellwick-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tellwick")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tellwick")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Tellwick maintainers <maintainers@tellwick.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "tellwick")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tellwick_1.0.0.1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Under the summary line (CPACK_PACKAGE_DESCRIPTION_SUMMARY), wrapped as Debian wants it:
# lines of at most 80 characters; an empty line starts a new paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tellwick is a dialog that updates the firmware of an Orlam wireless system
device over a serial line, and reads its version and temperature. tellwick-cli
does the same from a console, for scripts and production lines. tellwick-devsim
simulates the device on a pseudo-terminal.

Serial ports belong to the dialout group. To add a user to it, run
sudo adduser USER dialout and log in again.")

include(${CMAKE_CURRENT_LIST_DIR}/packaging/files.cmake)
include(CPack)
