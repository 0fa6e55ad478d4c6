# Every NUMORA_* option (the README lists them). What only Numora's own developers need
# (tests, benchmarks, the simulator) is on when Numora is the top-level project and off when
# a host builds it as a subproject (add_subdirectory or FetchContent).
option(NUMORA_BUILD_TESTS "Build the test suites (needs GoogleTest)" ${PROJECT_IS_TOP_LEVEL})
option(NUMORA_BUILD_BENCHMARKS "Build the benchmarks in bench/ (never run as tests)"
       ${PROJECT_IS_TOP_LEVEL})
option(NUMORA_BUILD_SIMULATOR "Build the host simulator numora-sim (needs the store)"
       ${PROJECT_IS_TOP_LEVEL})
option(NUMORA_INSTALL "Generate the install rules (module, headers, package files)" ON)
# Off by default: the consumers are built without a preset's sanitizer or -m32 flags, so only
# the default and windows presets turn it on.
option(NUMORA_PACKAGE_TESTS
       "Test the installed package: host projects built against an install, and as a subproject"
       OFF)
option(NUMORA_BUILD_FUZZERS "Build the libFuzzer harnesses in fuzz/ (clang: the fuzz preset)" OFF)
option(NUMORA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(NUMORA_GTEST_FROM_SOURCE "Build GoogleTest from /usr/src/googletest (e.g. for -m32)" OFF)
# NUMORA_BUILD_STORE is defined beside the store (stand-ins/gndd-store): ON except on Windows.
