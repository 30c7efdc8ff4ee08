# Install rules and the Debian package. The check goes where monitoring
# schedulers look for plugins, not into bin/ or the multiarch libdir: Debian's
# Nagios and Icinga 2 both expect /usr/lib/nagios/plugins, and their
# configurations name that path literally ($USER1$, PluginDir).
include(GNUInstallDirs)

set(DUTYLAMP_PLUGIN_DIR "lib/nagios/plugins" CACHE STRING
    "Folder for the check, relative to the install prefix")

install(TARGETS dutylamp RUNTIME DESTINATION "${DUTYLAMP_PLUGIN_DIR}")
# The linker gathers every compiler's version string into .comment; Debian's
# own packages drop it, and it tells nothing an operator needs. Runs on the
# installed copy, after the strip of --strip or CPack.
if(IS_ABSOLUTE "${DUTYLAMP_PLUGIN_DIR}")
  set(dutylamp_installed_check "${DUTYLAMP_PLUGIN_DIR}/dutylamp")
else()
  set(dutylamp_installed_check "\${CMAKE_INSTALL_PREFIX}/${DUTYLAMP_PLUGIN_DIR}/dutylamp")
endif()
install(CODE "
  execute_process(
    COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
            \"\$ENV{DESTDIR}${dutylamp_installed_check}\"
    RESULT_VARIABLE dutylamp_objcopy_status)
  if(NOT dutylamp_objcopy_status EQUAL 0)
    message(FATAL_ERROR \"objcopy could not drop .comment from the installed check\")
  endif()")

# The page carries the version from project(VERSION), and is gzipped with
# -n (no name, no time stamp) so that two builds of one version give the same
# bytes, as Debian's policy for manual pages asks.
configure_file(docs/dutylamp.1 "${PROJECT_BINARY_DIR}/docs/dutylamp.1" @ONLY)
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/docs/dutylamp.1.gz"
  COMMAND gzip -9nkf "${PROJECT_BINARY_DIR}/docs/dutylamp.1"
  DEPENDS "${PROJECT_BINARY_DIR}/docs/dutylamp.1"
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(dutylamp_manpage ALL
  DEPENDS "${PROJECT_BINARY_DIR}/docs/dutylamp.1.gz")
install(FILES "${PROJECT_BINARY_DIR}/docs/dutylamp.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# Debian looks for the licence notice under the name "copyright".
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright)
# USE_SOURCE_PERMISSIONS keeps run-dutylamp.sh executable.
install(DIRECTORY contrib/ DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples"
        USE_SOURCE_PERMISSIONS)

# The Debian changelog of a native package, compressed as Debian's policy
# asks (gzip -9, no name or time stamp). Its latest entry must be this
# version, so that a version bump cannot ship without an entry.
file(STRINGS cmake/debian/changelog dutylamp_changelog_head LIMIT_COUNT 1)
if(NOT dutylamp_changelog_head MATCHES "^dutylamp \\(([^)]*)\\) "
   OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog does not start with an entry for "
                      "${PROJECT_VERSION}: ${dutylamp_changelog_head}")
endif()
configure_file(cmake/debian/changelog "${PROJECT_BINARY_DIR}/debian/changelog" COPYONLY)
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/debian/changelog.gz"
  COMMAND gzip -9nkf "${PROJECT_BINARY_DIR}/debian/changelog"
  DEPENDS "${PROJECT_BINARY_DIR}/debian/changelog"
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(dutylamp_changelog ALL
  DEPENDS "${PROJECT_BINARY_DIR}/debian/changelog.gz")
install(FILES "${PROJECT_BINARY_DIR}/debian/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# What lintian reports about deliberate choices, each with its reason.
install(FILES cmake/debian/lintian-overrides
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
        RENAME dutylamp)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dutylamp")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "dutylamp developers <dutylamp@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "monitoring check for stale XMPP links of the on-call admins")
# Lines of the long description stay under 80 columns; CPack indents them.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "dutylamp fetches the on-call roster from the contact directory service"
  "over HTTP with Basic authentication and reports every admin whose XMPP"
  "link was last updated more than 1471 minutes ago."
  "It is a plugin for Nagios-compatible schedulers such as Icinga 2:"
  "configured through the environment, it prints one line per stale"
  "person (or one OK or UNKNOWN line) and exits with status 0, 2 or 3.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# The library dependencies come from dpkg-shlibdeps on the stripped binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Last-activity times are read in the host's zone: without zone files the
# check falls back to UTC and every age comes out two hours off. https
# without DUTYLAMP_CA_FILE trusts the system's CA store, which
# ca-certificates fills: without it no server's certificate verifies.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tzdata, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
