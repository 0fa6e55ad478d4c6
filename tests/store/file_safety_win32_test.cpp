// What the store creates on Windows is its owner's alone: an access list that allows the
// process's user and nobody else, with nothing taken from the folder.
#include <windows.h>
// windows.h first: these rely on its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

std::vector<unsigned char> CurrentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool got = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!got) return {};
  return user;
}

// Why the access list of `path` is not owner-only, or empty when it is: every entry must
// allow (never deny) and name the process's user or the system itself. Wine makes the list
// it reports from the file's POSIX mode, with the system beside the owner; Windows reports
// the store's own list, the user alone.
std::string OwnerOnlyProblem(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return "GetNamedSecurityInfoW failed: " + std::to_string(rc);
  const std::unique_ptr<void, decltype(&LocalFree)> release(descriptor, &LocalFree);
  if (dacl == nullptr) return "no access list: everyone may open it";
  const std::vector<unsigned char> user = CurrentUser();
  if (user.empty()) return "the process's user is unknown";
  PSID own = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
    return "the system's identity cannot be made";
  }
  const std::unique_ptr<void, decltype(&FreeSid)> releaseSystem(system, &FreeSid);
  bool ownerAllowed = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return "an entry cannot be read";
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID who = reinterpret_cast<PSID>(&entry->SidStart);
    if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) return "an entry does not allow";
    if (EqualSid(who, own)) {
      ownerAllowed = true;
    } else if (!EqualSid(who, system)) {
      LPSTR name = nullptr;
      std::string text = ConvertSidToStringSidA(who, &name) ? name : "someone";
      LocalFree(name);
      return "it allows " + text;
    }
  }
  return ownerAllowed ? "" : "it does not allow its owner";
}

TEST(FileSafety, WhatTheStoreCreatesIsItsOwnersAlone) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(gndd::EventCount(handle, "e", nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
            gndd_store::kRecorded);
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);

  const fs::path database = gndd_store::DatabasePath(dir.path());
  const auto batches = BatchFiles(dir.path());
  ASSERT_EQ(batches.size(), 1u);
  for (const fs::path& path :
       {database, fs::path(database.wstring() + L"-wal"), fs::path(database.wstring() + L"-shm"),
        gndd_store::OutboxPath(dir.path()), batches[0]}) {
    EXPECT_EQ(OwnerOnlyProblem(path), "") << path.string();
  }
  // What the check sees in a file made as programs make them.
  std::ofstream(dir.path() / "plain.txt") << "x";
  EXPECT_NE(OwnerOnlyProblem(dir.path() / "plain.txt"), "");
}

TEST(FileSafety, AnOpenStoresOutboxCannotBeSwappedUnderIt) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  // Held without delete sharing, the folder keeps its name while the store uses it.
  std::error_code error;
  fs::rename(gndd_store::OutboxPath(dir.path()), dir.path() / "moved", error);
  EXPECT_TRUE(error) << "the outbox was renamed under the open store";
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);
}

}  // namespace
