// Symbol visibility for the libraries that make up a host process: the host's framework,
// the Windows-call layer, the statistics library and the Numora module itself.
#pragma once

#if defined(_WIN32)
#define HOST_API_EXPORT __declspec(dllexport)
#define HOST_API_IMPORT __declspec(dllimport)
#else
#define HOST_API_EXPORT __attribute__((visibility("default")))
#define HOST_API_IMPORT __attribute__((visibility("default")))
#endif

#if defined(HOST_FRAMEWORK_BUILDING)
#define HOST_FRAMEWORK_API HOST_API_EXPORT
#else
#define HOST_FRAMEWORK_API HOST_API_IMPORT
#endif

#if defined(WIN32_LAYER_BUILDING)
#define WIN32_LAYER_API HOST_API_EXPORT
#else
#define WIN32_LAYER_API HOST_API_IMPORT
#endif

// Callers declare the statistics library's functions plainly, so the same module code links
// against the shipped library or a test's own.
#if defined(GNDD_BUILDING)
#define GNDD_API HOST_API_EXPORT
#else
#define GNDD_API
#endif

#if defined(NUMORA_STATIC)
#define NUMORA_API
#elif defined(NUMORA_BUILDING)
#define NUMORA_API HOST_API_EXPORT
#else
#define NUMORA_API HOST_API_IMPORT
#endif
