# What every folder of the build shares, worked out once here.

# The system whose files a target picks where a file differs by system: "win32" or "posix",
# as those files' names end (files_posix.cpp beside files_win32.cpp).
if(WIN32)
  set(NUMORA_PLATFORM win32)
else()
  set(NUMORA_PLATFORM posix)
endif()

# Warnings for everything this project compiles; never part of what it installs.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic
                       $<$<BOOL:${NUMORA_WARNINGS_AS_ERRORS}>:-Werror>)

# numora_library_options(TARGET): a library whose code goes into a shared library (the
# module, the store, the text codec): the project's warnings, position-independent code, and
# hidden visibility, inline functions too, so that the shared library exports only what its
# code marks for export.
function(numora_library_options target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:project_warnings>)
endfunction()
