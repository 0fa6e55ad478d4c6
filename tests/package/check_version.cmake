# Checks that every place a host or a packager reads the version from says VERSION: the
# installed header, the shared library's file names (SOVERSION the major), numora.pc, the
# CMake package's version file, numora-sim --version, and the newest release in CHANGELOG.md.
#   cmake -DVERSION=1.1.0 -DPREFIX=... -DLIBDIR=lib -DINCLUDEDIR=include [-DSIM=...]
#         -DCHANGELOG=... -P check_version.cmake
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
set(problems "")
function(expect what text pattern)
  string(REGEX MATCH "${pattern}" found "${text}")
  if(NOT found)
    set(problems "${problems}\n  ${what} does not say ${VERSION}" PARENT_SCOPE)
  endif()
endfunction()

file(READ ${PREFIX}/${INCLUDEDIR}/numora/version.h header)
expect("numora/version.h" "${header}" "NUMORA_VERSION_TEXT \"${VERSION}\"")
foreach(name libNumora.so.${VERSION} libNumora.so.${major} libGNDD.so.${VERSION})
  if(NOT EXISTS ${PREFIX}/${LIBDIR}/${name})
    set(problems "${problems}\n  no ${LIBDIR}/${name}")
  endif()
endforeach()
file(READ ${PREFIX}/${LIBDIR}/pkgconfig/numora.pc pc)
expect("numora.pc" "${pc}" "Version: ${VERSION}\n")
file(READ ${PREFIX}/${LIBDIR}/cmake/Numora/NumoraConfigVersion.cmake package)
expect("NumoraConfigVersion.cmake" "${package}" "set\\(PACKAGE_VERSION \"${VERSION}\"\\)")
if(SIM)  # a build without the simulator has no --version to ask
  execute_process(COMMAND ${SIM} --version OUTPUT_VARIABLE sim_version)
  expect("numora-sim --version" "${sim_version}" "^numora-sim ${VERSION}\n$")
endif()
# The newest release heading, "## [x.y.z] - date", is this version: a release raises both.
file(READ ${CHANGELOG} changelog)
string(REGEX MATCH "\n## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\]" newest "${changelog}")
expect("CHANGELOG.md's newest release" "${newest}" "\\[${VERSION}\\]")

if(problems)
  message(FATAL_ERROR "the version is not ${VERSION} everywhere:${problems}")
endif()
message(STATUS "version ${VERSION} in the header, the libraries, numora.pc, the package, "
               "numora-sim and CHANGELOG.md")
