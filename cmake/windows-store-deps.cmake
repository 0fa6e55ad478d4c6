# What the store needs on Windows, where Debian has no mingw builds of its libraries:
# - SQLite from its amalgamation, which scripts/install-deps windows makes from Debian's
#   source package (build/deps/sqlite); compiled once per build folder into a static
#   library that the statistics library and the reader link (target SQLite::SQLite3).
# - nlohmann-json and CLI11, header-only: Debian's headers, each through a folder of its own
#   that holds only it, so that nothing else of the build machine's /usr/include is seen.
set(NUMORA_SQLITE_AMALGAMATION_DIR "${PROJECT_SOURCE_DIR}/build/deps/sqlite" CACHE PATH
    "The folder with SQLite's sqlite3.c and sqlite3.h (scripts/install-deps windows)")
if(NOT EXISTS ${NUMORA_SQLITE_AMALGAMATION_DIR}/sqlite3.c)
  message(FATAL_ERROR "no SQLite amalgamation in ${NUMORA_SQLITE_AMALGAMATION_DIR}: "
                      "run scripts/install-deps windows")
endif()
if(NOT TARGET SQLite::SQLite3)
  enable_language(C)
  add_library(numora_sqlite STATIC ${NUMORA_SQLITE_AMALGAMATION_DIR}/sqlite3.c)
  target_include_directories(numora_sqlite SYSTEM PUBLIC ${NUMORA_SQLITE_AMALGAMATION_DIR})
  # Serialized threading as Debian's build has it; no extensions loaded from files. -O1 in
  # every build type: the store's tests need an optimised SQLite, and -O2 would double the
  # compile (about 27 s against 13 s here) for no time the tests would notice.
  target_compile_definitions(numora_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
  target_compile_options(numora_sqlite PRIVATE -O1 -w)
  set_target_properties(numora_sqlite PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(SQLite::SQLite3 ALIAS numora_sqlite)
endif()

set(_numora_header_only ${PROJECT_BINARY_DIR}/header-only)
foreach(_folder nlohmann CLI)
  if(NOT EXISTS /usr/include/${_folder})
    message(FATAL_ERROR "/usr/include/${_folder} is missing: run scripts/install-deps windows")
  endif()
  file(MAKE_DIRECTORY ${_numora_header_only}/${_folder})
  file(CREATE_LINK /usr/include/${_folder} ${_numora_header_only}/${_folder}/${_folder} SYMBOLIC)
endforeach()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_numora_header_only}/nlohmann)
endif()
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  set_target_properties(CLI11::CLI11 PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_numora_header_only}/CLI)
endif()
