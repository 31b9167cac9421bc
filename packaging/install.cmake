# Installing the station: `cmake --install` (prefix and DESTDIR honoured) and the Debian package
# (cpack -G DEB). Included by CMakeLists.txt once every program target exists.
#
#   bin/                      meridian (a link into the programs' directory), tncsim, meridian-tnc
#   libexec/meridian/         meridian, relay, gather, pbbs, meridian-service: they start one
#                             another by name from their own directory
#   share/meridian/examples/  the sample station and the demo scenario
#   share/doc/meridian/       README and docs
#   share/man/man1, man8      the manual pages
#   lib/systemd/system, lib/sysusers.d, lib/tmpfiles.d   the unit, its user and its drive
#
# The paths written into the unit and the manual pages are the configured prefix's: configure
# with -DCMAKE_INSTALL_PREFIX, not `cmake --install --prefix`, for a tree that is used there.
include(GNUInstallDirs)

set(MERIDIAN_PROGRAM_SUBDIR ${CMAKE_INSTALL_LIBEXECDIR}/meridian)
set(MERIDIAN_EXAMPLES_SUBDIR ${CMAKE_INSTALL_DATADIR}/meridian/examples)
set(MERIDIAN_DOC_SUBDIR ${CMAKE_INSTALL_DOCDIR})
# systemd's own directories below the prefix (it reads /usr/lib and /usr/local/lib alike); not
# LIBDIR, which on Debian carries the architecture.
set(MERIDIAN_UNIT_SUBDIR lib/systemd/system CACHE STRING "Where the service unit goes, below the prefix")
set(MERIDIAN_SYSUSERS_SUBDIR lib/sysusers.d CACHE STRING "Where the sysusers snippet goes, below the prefix")
set(MERIDIAN_TMPFILES_SUBDIR lib/tmpfiles.d CACHE STRING "Where the tmpfiles snippet goes, below the prefix")
foreach(kind PROGRAM EXAMPLES DOC UNIT)
  set(MERIDIAN_${kind}_DIR ${CMAKE_INSTALL_PREFIX}/${MERIDIAN_${kind}_SUBDIR})
endforeach()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs that hand over to one another, in one directory; meridian on PATH through bin.
install(TARGETS meridian relay gather pbbs RUNTIME DESTINATION ${MERIDIAN_PROGRAM_SUBDIR})
install(PROGRAMS examples/meridian-service DESTINATION ${MERIDIAN_PROGRAM_SUBDIR})
file(RELATIVE_PATH MERIDIAN_BIN_LINK ${CMAKE_INSTALL_FULL_BINDIR} ${MERIDIAN_PROGRAM_DIR}/meridian)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/meridian\")
  message(STATUS \"Installing: \${link} -> ${MERIDIAN_BIN_LINK}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${MERIDIAN_BIN_LINK}\" \"\${link}\" SYMBOLIC)
")
# The programs an operator runs by hand. meridian-tnc comes with its own manual page (below).
install(TARGETS tncsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET meridian-tnc)
  install(TARGETS meridian-tnc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(DIRECTORY examples/station DESTINATION ${MERIDIAN_EXAMPLES_SUBDIR})
install(FILES examples/demo.scn DESTINATION ${MERIDIAN_EXAMPLES_SUBDIR})
file(GLOB MERIDIAN_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${MERIDIAN_DOCS} DESTINATION ${MERIDIAN_DOC_SUBDIR})

# The unit as installed: the hand-install example with the programs' directory filled in.
file(READ examples/meridian.service MERIDIAN_UNIT)
string(REPLACE "/opt/meridian/bin" "${MERIDIAN_PROGRAM_DIR}" MERIDIAN_UNIT "${MERIDIAN_UNIT}")
file(WRITE ${CMAKE_BINARY_DIR}/install/meridian.service.new "${MERIDIAN_UNIT}")
configure_file(${CMAKE_BINARY_DIR}/install/meridian.service.new ${CMAKE_BINARY_DIR}/install/meridian.service COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/meridian.service)
install(FILES ${CMAKE_BINARY_DIR}/install/meridian.service DESTINATION ${MERIDIAN_UNIT_SUBDIR})
install(FILES examples/meridian.sysusers DESTINATION ${MERIDIAN_SYSUSERS_SUBDIR} RENAME meridian.conf)
install(FILES examples/meridian.tmpfiles DESTINATION ${MERIDIAN_TMPFILES_SUBDIR} RENAME meridian.conf)

# Manual pages: mdoc sources in man/, the installed paths filled in, compressed as Debian wants.
# Each installed program has one; a program added to bin/ adds its page to this list.
set(MERIDIAN_MAN_PAGES meridian.8 relay.8 gather.8 pbbs.8 tncsim.1)
# meridian-tnc's page is man/meridian-tnc.1.in, written with the program; installed once it is there.
if(TARGET meridian-tnc AND EXISTS ${CMAKE_SOURCE_DIR}/man/meridian-tnc.1.in)
  list(APPEND MERIDIAN_MAN_PAGES meridian-tnc.1)
elseif(TARGET meridian-tnc)
  message(STATUS "meridian-tnc has no manual page yet (man/meridian-tnc.1.in)")
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
set(MERIDIAN_MAN_OUTPUTS)
foreach(page ${MERIDIAN_MAN_PAGES})
  configure_file(man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
  list(APPEND MERIDIAN_MAN_OUTPUTS ${CMAKE_BINARY_DIR}/man/${page}.gz)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MERIDIAN_MAN_OUTPUTS})

# The package's own documents: where the tree came from, and its history (Debian's form).
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/install/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/install/changelog > ${CMAKE_BINARY_DIR}/install/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/install/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/install/changelog.gz)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz DESTINATION ${MERIDIAN_DOC_SUBDIR})

# --- the Debian package ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME meridian)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "MERIDIAN developers <meridian@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail side of an amateur packet-radio station")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MERIDIAN runs a packet BBS station unattended: the console drives one or two
TNCs on serial ports or behind a network serial server, hands callers to the
station's PBBS program, forwards mail to neighbour BBSs over the air, polls
them for mail, captures bulletins from monitored traffic and keeps the
message base tidy.

The package installs the programs, a systemd unit that runs the console in a
detached tmux session as the user packet on the drive /var/lib/meridian, the
simulated radio tncsim and a sample station to try it with.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tmux")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "direwolf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
include(CPack)
