# The Debian package, brevanti_<version>_amd64.deb: `scripts/package` builds
# it with CPack from a Release build. Its version is the project's.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevanti)
set(CPACK_PACKAGE_VENDOR "the Brevanti developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program for a handheld air-velocity meter")
# Lines of at most 80 characters, as they are shown.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Brevanti is the desktop companion of a handheld air-velocity and air-flow"
  "meter that also measures temperature and humidity, attached through a CP210x"
  "USB-to-serial bridge. It shows the newest reading in large digits with a bar"
  "graph and the smallest and largest reading, logs up to 50000 samples in a"
  "grid, plots them as a paged trend chart, saves text and CSV files and prints"
  "a data report and a graph report."
  ""
  "The package also holds brevanti-metersim, a meter simulator on a"
  "pseudo-terminal for trying the program without a meter, and a udev rule that"
  "lets the user logged in at the desktop open the meter's port.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BREVANTI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BREVANTI_HOMEPAGE}")
# The libraries come from the binaries (dpkg-shlibdeps); the fonts whose
# metrics the windows are laid out for are no library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
