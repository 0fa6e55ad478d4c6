// Numora.dll's entry point, watched from outside: while the test loads the DLL, every call
// of DisableThreadLibraryCalls goes to a recorder instead of the system.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "module_file.h"

namespace {

constexpr std::size_t kKeptCalls = 16;
std::atomic<std::size_t> g_calls{0};
HMODULE g_modules[kKeptCalls];

// Runs under the loader lock: records, allocates nothing.
BOOL WINAPI RecordDisableThreadLibraryCalls(HMODULE module) {
  const std::size_t call = g_calls.fetch_add(1);
  if (call < kKeptCalls) g_modules[call] = module;
  return TRUE;
}

// Sends every call of the function at `target` to `replacement` while it lives: a relative
// jump written over the function's first bytes, which are put back afterwards.
class JumpPatch {
 public:
  JumpPatch(std::uintptr_t target, std::uintptr_t replacement)
      : target_(reinterpret_cast<unsigned char*>(target)) {
    DWORD previous = 0;
    if (target_ == nullptr ||
        !VirtualProtect(target_, sizeof saved_, PAGE_EXECUTE_READWRITE, &previous)) {
      return;
    }
    std::memcpy(saved_, target_, sizeof saved_);
    const auto distance = static_cast<std::int32_t>(replacement - (target + sizeof saved_));
    target_[0] = 0xE9;  // jmp rel32
    std::memcpy(target_ + 1, &distance, sizeof distance);
    VirtualProtect(target_, sizeof saved_, previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), target_, sizeof saved_);
    applied_ = true;
  }
  JumpPatch(const JumpPatch&) = delete;
  JumpPatch& operator=(const JumpPatch&) = delete;
  ~JumpPatch() {
    if (!applied_) return;
    DWORD previous = 0;
    VirtualProtect(target_, sizeof saved_, PAGE_EXECUTE_READWRITE, &previous);
    std::memcpy(target_, saved_, sizeof saved_);
    VirtualProtect(target_, sizeof saved_, previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), target_, sizeof saved_);
  }

  bool Applied() const { return applied_; }

 private:
  unsigned char* target_;
  unsigned char saved_[5] = {};
  bool applied_ = false;
};

TEST(ModuleEntry, TurnsOffThreadNotificationsForItsOwnModuleAndReportsSuccess) {
  ASSERT_EQ(GetModuleHandleW(L"Numora.dll"), nullptr) << "the test must be the one loading it";
  const auto system = reinterpret_cast<std::uintptr_t>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "DisableThreadLibraryCalls"));
  ASSERT_NE(system, 0u);

  HMODULE module = nullptr;
  {
    JumpPatch patch(system, reinterpret_cast<std::uintptr_t>(&RecordDisableThreadLibraryCalls));
    ASSERT_TRUE(patch.Applied());
    module = LoadLibraryW(ModuleDllPath().c_str());
  }
  ASSERT_NE(module, nullptr) << "loading failed, or the entry point reported failure: error "
                             << GetLastError();

  const std::size_t calls = std::min(g_calls.load(), kKeptCalls);
  const std::vector<HMODULE> recorded(g_modules, g_modules + calls);
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), module), 1)
      << "one call, on process attach, for the module itself";
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
