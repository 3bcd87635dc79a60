# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
# | what                                            | where (GNUInstallDirs)                   |
# |-------------------------------------------------|------------------------------------------|
# | libQN_TEKRA.so, libQuillon.so (SONAME .so.1),   | <libdir>/QN_TEKRA: the library finds     |
# | "TEKRA.msg", "TEKRA_syserr.msg",                | libQuillon and its message files beside  |
# | TollisV1DateFixUtility                          | itself; the date-fix program loads the   |
# |                                                 | library from its own folder              |
# | tekra-host, tekra_cardkeys, tekra-access-code,  | <bindir>                                 |
# | tekra-reg, tekra-cclist                         |                                          |
# | tekra-setup (the installer's first run)         | <sbindir>                                |
# | HostExports.h (and the export mark it includes) | <includedir>/QN_TEKRA                    |
# | QN_TEKRA.pc, QN_TEKRAConfig.cmake               | <libdir>/pkgconfig, <libdir>/cmake/...   |
# | README.md                                       | <docdir>                                 |
# | the guides of docs/ (installing, host reference,| <docdir>/docs                            |
# | support, contributing)                          |                                          |
# | the machine hive's folder, root:tekra 2770      | made by the package's postinst, or by    |
# |                                                 | the component "machine-hive"             |

# A build with the test switches lets the environment choose the machine
# hive, the access key and the access check: it is never installed, by
# `cmake --install` (every component) or by the package, which CPack makes
# through the same install. The refusal runs before anything is copied.
if(TEKRA_TEST_SWITCHES)
  install(CODE "message(FATAL_ERROR \"This build was configured with TEKRA_TEST_SWITCHES=ON \"
\"(the test suite's switches): it is never installed. Configure a build without them \"
\"(-DTEKRA_TEST_SWITCHES=OFF) and install that one.\")" ALL_COMPONENTS)
endif()
set(tekra_package "qn-tekra")
# Debian keeps a package's documents under its package name.
set(CMAKE_INSTALL_DOCDIR "share/doc/${tekra_package}" CACHE PATH "Documentation (README)")
include(GNUInstallDirs)

# The machine hive's folder as the library reads it (a build setting where
# the build has one).
if(DEFINED TEKRA_MACHINE_HIVE_DIR)
  set(tekra_hive_dir "${TEKRA_MACHINE_HIVE_DIR}")
else()
  set(tekra_hive_dir "/var/lib/QN_TEKRA/registry")
endif()
set(TEKRA_INSTALL_GROUP "tekra" CACHE STRING
    "The system group of the machine hive (the practice's users)")
set(tekra_module_dir "${CMAKE_INSTALL_LIBDIR}/QN_TEKRA")

set_target_properties(QN_TEKRA Quillon PROPERTIES VERSION ${PROJECT_VERSION}
                                                  SOVERSION ${PROJECT_VERSION_MAJOR})

# The host loads "libQN_TEKRA.so" by that name, so its link stays beside it.
install(TARGETS QN_TEKRA LIBRARY DESTINATION ${tekra_module_dir})
install(TARGETS Quillon LIBRARY DESTINATION ${tekra_module_dir} NAMELINK_SKIP)
install(FILES ${PROJECT_SOURCE_DIR}/QN_TEKRA/data/messages/TEKRA.msg
              ${PROJECT_SOURCE_DIR}/QN_TEKRA/data/messages/TEKRA_syserr.msg
        DESTINATION ${tekra_module_dir})
install(TARGETS TollisV1DateFixUtility RUNTIME DESTINATION ${tekra_module_dir})
install(TARGETS tekra-host tekra_cardkeys tekra-access-code tekra-reg tekra-cclist
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The access check alone reads the support access key: the package's postinst
# gives it the key folder's group and makes it setgid to that group.
get_filename_component(tekra_access_check_dir "${TEKRA_ACCESS_CHECK_PROGRAM}" DIRECTORY)
install(TARGETS tekra-access-check RUNTIME DESTINATION ${tekra_access_check_dir})
install(FILES ${PROJECT_SOURCE_DIR}/QN_TEKRA/frame/HostExports.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QN_TEKRA)
install(FILES ${PROJECT_SOURCE_DIR}/platform/os/export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QN_TEKRA/platform/os)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/installing.md ${PROJECT_SOURCE_DIR}/docs/host-reference.md
              ${PROJECT_SOURCE_DIR}/docs/support.md ${PROJECT_SOURCE_DIR}/docs/contributing.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# tekra-host run from the installed programs' folder loads the installed
# library; anywhere else the build's own.
target_compile_definitions(
  tekra-host PRIVATE TEKRA_INSTALLED_PROGRAMS="${CMAKE_INSTALL_FULL_BINDIR}/"
                     TEKRA_INSTALLED_LIBRARY="${CMAKE_INSTALL_FULL_LIBDIR}/QN_TEKRA/libQN_TEKRA.so")

# tekra-setup: the build's copy runs the build's tools, the installed copy
# the installed ones.
set(TEKRA_SETUP_HIVE "${tekra_hive_dir}")
set(TEKRA_SETUP_GROUP "${TEKRA_INSTALL_GROUP}")
set(TEKRA_SETUP_CONF "${CMAKE_INSTALL_FULL_SYSCONFDIR}/QN_TEKRA/setup.conf")
set(TEKRA_SETUP_ACCESS_DIR "${TEKRA_ACCESS_KEY_DIR}")
if(TEKRA_TEST_SWITCHES)
  set(TEKRA_SETUP_TEST_SWITCHES 1)
else()
  set(TEKRA_SETUP_TEST_SWITCHES 0)
endif()
set(TEKRA_SETUP_TOOLS "${PROJECT_BINARY_DIR}/tools")
configure_file(${PROJECT_SOURCE_DIR}/packaging/tekra-setup.in ${PROJECT_BINARY_DIR}/tools/tekra-setup
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(TEKRA_SETUP_TOOLS "${CMAKE_INSTALL_FULL_BINDIR}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/tekra-setup.in
               ${PROJECT_BINARY_DIR}/packaging/tekra-setup @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/tekra-setup DESTINATION ${CMAKE_INSTALL_SBINDIR})

# For a host that links the library or loads it: pkg-config and CMake.
configure_file(${PROJECT_SOURCE_DIR}/packaging/QN_TEKRA.pc.in ${PROJECT_BINARY_DIR}/packaging/QN_TEKRA.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/QN_TEKRA.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(CMakePackageConfigHelpers)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/packaging/QN_TEKRAConfig.cmake.in ${PROJECT_BINARY_DIR}/packaging/QN_TEKRAConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QN_TEKRA PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/QN_TEKRAConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/QN_TEKRAConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/QN_TEKRAConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QN_TEKRA)

# The machine hive's folder for an installation without the package
# (`cmake --install <build> --component machine-hive`, as root): made
# <owner>:<group> 2770 when missing; an existing one is never changed.
install(CODE "set(tekra_hive \"${tekra_hive_dir}\")
set(tekra_group \"${TEKRA_INSTALL_GROUP}\")"
        COMPONENT machine-hive EXCLUDE_FROM_ALL)
install(SCRIPT ${PROJECT_SOURCE_DIR}/packaging/machine_hive.cmake COMPONENT machine-hive
        EXCLUDE_FROM_ALL)

# The Debian package (cpack -G DEB in a build configured without the test
# switches). Its dependencies are the runtime packages of what tools/deps.sh
# installs for the build, found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME ${tekra_package})
set(CPACK_PACKAGE_VENDOR "Calvora")
set(CPACK_PACKAGE_CONTACT "QN_TEKRA maintainers <qn-tekra@calvora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "card payments for dental practice software")
set(CPACK_PACKAGE_DESCRIPTION
    "The shared library libQN_TEKRA.so that a practice-management program loads\n"
    "for card sales, refunds, settlement, receipts and EFT transfers, with the\n"
    "refund vendor client libQuillon.so, the date-fix program, the installer's\n"
    "tools and the first-run command tekra-setup. The package makes the system\n"
    "group of the practice's users and the machine hive's folder.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private folder of the libraries: dpkg-shlibdeps finds libQuillon there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${tekra_module_dir}")
# Programs the maintainer scripts and tekra-setup run; GTK, which the
# library and the date-fix program load only when they show a real window,
# and libcurl and libssh, loaded at the first HTTPS post or SFTP connection
# (dpkg-shlibdeps sees none of them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "passwd, fonts-liberation, libgtk-3-0, libcurl4 (>= 7.16.2), libssh-4 (>= 0.8.4)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(TEKRA_PACKAGE_HIVE "${tekra_hive_dir}")
set(TEKRA_PACKAGE_GROUP "${TEKRA_INSTALL_GROUP}")
set(TEKRA_PACKAGE_CONF "${TEKRA_SETUP_CONF}")
set(TEKRA_PACKAGE_ACCESS_DIR "${TEKRA_ACCESS_KEY_DIR}")
set(TEKRA_PACKAGE_ACCESS_CHECK "${TEKRA_ACCESS_CHECK_PROGRAM}")
foreach(script postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in
                 ${PROJECT_BINARY_DIR}/packaging/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/debian/postinst
                                       ${PROJECT_BINARY_DIR}/packaging/debian/postrm)
# Debian's own documents of a package: its copyright and its changelog.
set(tekra_doc_dir "${CMAKE_INSTALL_DOCDIR}")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${tekra_doc_dir})
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog >
          ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
add_custom_target(tekra_package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${tekra_doc_dir})
include(CPack)
