# What `cmake --install` puts on a machine: the programs and the operator's tools in bin/; the
# shared libraries, the applet and the programs that the suite starts itself (the crash
# reporter's helper, the applet's service handler, the services' host: each is looked for beside
# the library or the applet that starts it) in lib/tessaline/, found through relative run paths;
# the README and the pages in share/doc/tessaline/ as they lie in the source tree (README.md,
# docs/), so that their names for each other hold there too; the manual pages in share/man/; the
# systemd unit in lib/systemd/system/. Simulators, build steps and test programs stay in the
# build tree.
include(GNUInstallDirs)

set(TSL_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tessaline)
set(TSL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tessaline)

set(tsl_installed_programs
  tslProxy tslRouterCtl tsl4sapServer tslRouterAdmin tslAudit
  tslreg tslsc tslcontrol tslevents tsllog)
set(tsl_helper_programs tslcrashreport ZELServiceHandler tslsvchost)
set(tsl_installed_libraries tslplatform tsluibase tslui)

# Relative run paths, so that the installed tree works wherever the prefix is.
file(RELATIVE_PATH tsl_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${TSL_INSTALL_LIBDIR})
foreach(t IN LISTS tsl_installed_programs)
  set_property(TARGET ${t} PROPERTY INSTALL_RPATH "$ORIGIN/${tsl_bin_to_lib}")
endforeach()
foreach(t IN LISTS tsl_installed_libraries tsl_helper_programs ITEMS tslrouterapplet)
  set_property(TARGET ${t} PROPERTY INSTALL_RPATH "$ORIGIN")
endforeach()

install(TARGETS ${tsl_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${tsl_installed_libraries} tslrouterapplet LIBRARY DESTINATION ${TSL_INSTALL_LIBDIR})
install(TARGETS ${tsl_helper_programs} RUNTIME DESTINATION ${TSL_INSTALL_LIBDIR})
install(FILES README.md DESTINATION ${TSL_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${TSL_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN man EXCLUDE)
# Section 1 for the programs and tools, 8 for the services.
file(GLOB tsl_man1 CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
file(GLOB tsl_man8 CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.8)
install(FILES ${tsl_man1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tsl_man8} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

# The systemd unit that starts the services with automatic start at boot (docs/services.md).
# Written at install time, so that it names the prefix given to `cmake --install --prefix`.
set(TSL_MACHINE_ROOT "/var/lib/tessaline" CACHE STRING "The machine root (TSL_ROOT) of the installed systemd unit")
install(CODE "
  set(TSL_BIN_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(TSL_DOC_PATH \"\${CMAKE_INSTALL_PREFIX}/${TSL_INSTALL_DOCDIR}/docs\")
  set(TSL_UNIT_PATH \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tessaline-services.service\")
  set(TSL_MACHINE_ROOT \"${TSL_MACHINE_ROOT}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/tessaline-services.service.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/tessaline-services.service\" @ONLY)
  file(INSTALL DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
       TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/tessaline-services.service\")
")
