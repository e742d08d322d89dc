# The packages users install, made by CPack from the install rules
# (scripts/package) and named with the project's version: a Debian package of
# the Linux programs and their manual pages, installed under /usr, and for
# Windows a zip archive of mapup4.exe, mapup4-screen.exe and the documentation.
set(CPACK_PACKAGE_NAME mapup4)
set(CPACK_PACKAGE_VENDOR "the mapup4 authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "upgrades Vakro level maps from format version 3 to version 4 in place")
# An address of the project's own that takes no mail, in a domain that
# never resolves.
set(CPACK_PACKAGE_CONTACT "mapup4 authors <mapup4@users.noreply.invalid>")
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Programs are installed stripped, as Debian's policy has them.
  set(CPACK_STRIP_FILES ON)
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Converts every map it is given, keeping the old bytes beside it as a backup,\n"
    "so that a map's name always holds either its complete old or new bytes.\n"
    "Comes with mapup4-screen, the viewer of the tool's debug screen.")
  # The programs carry their C++ runtime; the C library is what they need,
  # in the version that dpkg-shlibdeps reads from them where it is installed.
  find_program(MAPUP4_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(MAPUP4_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
  endif()
endif()

include(CPack)
