// The host's utility services: text, code page, file, registry, system and version.
#pragma once

#include <string>

#include "numora/host/api_export.h"
#include "numora/host/wide_text.h"
#include "numora/host/win32_api.h"

class HOST_FRAMEWORK_API CCodeOperation {
 public:
  // Never fails: a lone surrogate becomes U+FFFD.
  static std::string UnicodeToUTF_8(const WideString& text);
  // Never fails: each invalid byte sequence becomes U+FFFD.
  static WideString UTF_8ToUnicode(const std::string& text);
  // To the system's narrow code page: UTF-8 on POSIX systems, the ANSI code page on Windows.
  static std::string WstringToString(const WideString& text);
};

class HOST_FRAMEWORK_API CStrOperation {
 public:
  // Every occurrence replaced, left to right; an empty `from` changes nothing.
  static std::string Replace(const std::string& text, const std::string& from,
                             const std::string& to);
  static WideString ReplaceW(const WideString& text, const WideString& from, const WideString& to);
  static WideString toUpperW(const WideString& text);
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
  static WideString GetSysLanguage();
};

class HOST_FRAMEWORK_API CFileOperation {
 public:
  // Ends with the platform's path separator.
  static WideString GetCurrWorkingDir();
  static bool IsFileExist(const WideChar* path);
  // Creates the directory and any missing parents; true when it exists afterwards.
  static bool MakeLocalDir(const WideString& path);
};

class HOST_FRAMEWORK_API CRegOperation {
 public:
  // The text value, or empty when the key or value is absent.
  static WideString GetRegValue(HKEY root, const WideString& subkey, const WideString& valueName);
};

class HOST_FRAMEWORK_API CSystemInfo {
 public:
  // True on a 64-bit system, also for a 32-bit process running on one.
  static bool is64();
};

class HOST_FRAMEWORK_API CVersion {
 public:
  // The file's version where the platform records one; 0.0.0.0 otherwise.
  static CVersion GetFileVersion(const WideChar* path);
  WideString ToStringW() const;

  unsigned short _nMajor = 0;
  unsigned short _nMinor = 0;
  unsigned short _nBuild = 0;
  unsigned short _nRevision = 0;
};
