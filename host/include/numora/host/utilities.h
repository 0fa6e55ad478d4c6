// The host's utility services: text, code page, file, registry, system and version.
#pragma once

#include <string>

#include "numora/host/api_export.h"
#include "numora/host/win32_api.h"

class HOST_FRAMEWORK_API CCodeOperation {
 public:
  // Never fails: a lone surrogate becomes U+FFFD.
  static std::string UnicodeToUTF_8(const std::u16string& text);
  // Never fails: each invalid byte sequence becomes U+FFFD.
  static std::u16string UTF_8ToUnicode(const std::string& text);
  // To the system's narrow code page: UTF-8 on POSIX systems, the ANSI code page on Windows.
  static std::string WstringToString(const std::u16string& text);
};

class HOST_FRAMEWORK_API CStrOperation {
 public:
  // Every occurrence replaced, left to right; an empty `from` changes nothing.
  static std::string Replace(const std::string& text, const std::string& from,
                             const std::string& to);
  static std::u16string ReplaceW(const std::u16string& text, const std::u16string& from,
                                 const std::u16string& to);
  static std::u16string toUpperW(const std::u16string& text);
  // Standard Base64 with padding.
  static std::string ToBase64String(const std::string& bytes);
  static std::string Int2string(int value);
};

class HOST_FRAMEWORK_API BaseOperation {
 public:
  // printf rules, no length limit.
  static std::string Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 1, 2)))
#endif
      ;
  // A new NUL-terminated copy; the caller releases it with delete[].
  static char* AllocateBuffer(const std::string& text);
  // A language tag such as "en-US".
  static std::u16string GetSysLanguage();
};

class HOST_FRAMEWORK_API CFileOperation {
 public:
  // Ends with the platform's path separator.
  static std::u16string GetCurrWorkingDir();
  static bool IsFileExist(const char16_t* path);
  // Creates the directory and any missing parents; true when it exists afterwards.
  static bool MakeLocalDir(const std::u16string& path);
};

class HOST_FRAMEWORK_API CRegOperation {
 public:
  // The text value, or empty when the key or value is absent.
  static std::u16string GetRegValue(HKEY root, const std::u16string& subkey,
                                    const std::u16string& valueName);
};

class HOST_FRAMEWORK_API CSystemInfo {
 public:
  // True on a 64-bit system, also for a 32-bit process running on one.
  static bool is64();
};

class HOST_FRAMEWORK_API CVersion {
 public:
  // The file's version where the platform records one; 0.0.0.0 otherwise.
  static CVersion GetFileVersion(const char16_t* path);
  std::u16string ToStringW() const;

  unsigned short _nMajor = 0;
  unsigned short _nMinor = 0;
  unsigned short _nBuild = 0;
  unsigned short _nRevision = 0;
};
