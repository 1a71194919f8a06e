# The program folder a user unpacks anywhere: the console, its Plugins folder with the reference library and
# its driver modules, a demo database with settings files that point at it, the icon, the script that puts
# the console into the desktop's menu, README and SECURITY. Everything is found relative to the folder
# ($ORIGIN), so the folder may be moved; the run-time needs only Debian's packages (see README).
#
# `cpack` (or scripts/release) packs it as duDiruVIZ-<version>-Linux-<processor>.tar.gz.

set_target_properties(duDiruVIZ PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(roRIVIDI roRIVIDI-mariadb roRIVIDI-postgresql PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS duDiruVIZ RUNTIME DESTINATION .)
install(TARGETS roRIVIDI LIBRARY DESTINATION Plugins)
install(TARGETS roRIVIDI-mariadb roRIVIDI-postgresql LIBRARY DESTINATION Plugins)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/console/desktop/install-desktop-entry DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/console/desktop/duDiruVIZ.svg DESTINATION icons)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/console/desktop/duDiruVIZ-${size}.png DESTINATION icons)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/SECURITY.md DESTINATION .)
# The demo database and the settings files that point at it, made in the folder being filled, as
# scripts/run makes them in a fresh build: the first Connect and Query Select work at once.
install(CODE "
  set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND \"$<TARGET_FILE:demo-db>\" \"\${folder}\" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR \"demo-db could not fill \${folder}\")
  endif()")

set(CPACK_PACKAGE_NAME duDiruVIZ)
set(CPACK_PACKAGE_VENDOR "the duDiruVIZ authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A test console for plug-in SQL connector libraries")
set(CPACK_PACKAGE_FILE_NAME "duDiruVIZ-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR TGZ)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
