# What `cmake --install` puts into a prefix, by install component:
#   Numora_Runtime        the module: libNumora.so.1 (Linux) or Numora.dll (Windows)
#   Numora_Development    the public headers (numora/, numora/host/, numora/version.h), the
#                         import library or linker name, the CMake package and numora.pc
#   Numora_HostFramework  the host-framework and Windows-call stand-ins, with their headers
#   Numora_GNDD           the statistics library with its store and its headers, and on
#                         Linux the store reader; in a build without the store, the
#                         recording GNDD.dll that Numora.dll imports, with its import library
#                         (the recording interface's header is not installed)
# Nothing of the tests is installed: not the recording library's interface, not the test
# support, not the benchmarks' counting library.
include(CMakePackageConfigHelpers)

set(NUMORA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Numora
    CACHE STRING "Where the CMake package files go, under the install prefix")
mark_as_advanced(NUMORA_INSTALL_CMAKEDIR)

# Installed libraries find each other in their own folder.
set_target_properties(Numora host_framework win32_layer PROPERTIES INSTALL_RPATH $ORIGIN)

# Installs `targets` into export set `set`: shared libraries (and DLLs) in `component`, their
# linker names and import libraries, and static libraries, with the development files.
function(numora_install_targets set component)
  install(TARGETS ${ARGN} EXPORT ${set}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component}
                  NAMELINK_COMPONENT Numora_Development
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Numora_Development)
  install(EXPORT ${set} NAMESPACE Numora:: DESTINATION ${NUMORA_INSTALL_CMAKEDIR}
          COMPONENT Numora_Development)
endfunction()

# The host's interfaces and the framework stand-in in one export set: both the framework and
# the module build on the interfaces.
numora_install_targets(NumoraHostTargets Numora_HostFramework numora_host host_framework
                       win32_layer)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Numora_Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/stand-ins/host-framework/include/
                  ${PROJECT_SOURCE_DIR}/stand-ins/win32/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Numora_HostFramework)

# The statistics library.
if(TARGET gndd_store)
  set_target_properties(gndd_store PROPERTIES EXPORT_NAME GNDD INSTALL_RPATH $ORIGIN)
  numora_install_targets(NumoraGNDDTargets Numora_GNDD gndd_store)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/stand-ins/gndd-store/include/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Numora_GNDD)
  # The store reader (static, with the store's common code and the text codec it links) for
  # the simulator and tools. A host building Numora as a subproject does not build it, and
  # Windows, whose SQLite is compiled into the build, does not install it.
  if(PROJECT_IS_TOP_LEVEL AND NOT WIN32)
    set_target_properties(gndd_store_common PROPERTIES EXPORT_NAME GNDDStoreCommon)
    set_target_properties(gndd_store_reader PROPERTIES EXPORT_NAME GNDDStoreReader)
    set_target_properties(text_codec PROPERTIES EXPORT_NAME TextCodec)
    numora_install_targets(NumoraStoreReaderTargets Numora_GNDD gndd_store_common
                           gndd_store_reader text_codec)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/FindNettle.cmake
            DESTINATION ${NUMORA_INSTALL_CMAKEDIR} COMPONENT Numora_GNDD)
  endif()
else()
  # GNDD.dll and its import library as the statistics library of this build, without the
  # recording interface's header.
  set_target_properties(gndd_recorder PROPERTIES EXPORT_NAME GNDD)
  numora_install_targets(NumoraGNDDTargets Numora_GNDD gndd_recorder)
endif()

# The module.
numora_install_targets(NumoraTargets Numora_Runtime Numora)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/reporter/include/ ${PROJECT_BINARY_DIR}/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Numora_Development)

# The CMake package: find_package(Numora 1.0) accepts any 1.x.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/NumoraConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/NumoraConfig.cmake
                              INSTALL_DESTINATION ${NUMORA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NumoraConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NumoraConfig.cmake
              ${PROJECT_BINARY_DIR}/NumoraConfigVersion.cmake
        DESTINATION ${NUMORA_INSTALL_CMAKEDIR} COMPONENT Numora_Development)

# numora.pc: the module with the framework it links. Its prefix is found from where the file
# lies, so that an installed tree can be moved.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(NUMORA_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _numora_pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" _numora_pc_up ${_numora_pc_up})
  set(NUMORA_PC_PREFIX "\${pcfiledir}/${_numora_pc_up}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/numora.pc.in ${PROJECT_BINARY_DIR}/numora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/numora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Numora_Development)
