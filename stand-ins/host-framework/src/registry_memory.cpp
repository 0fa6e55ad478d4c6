// A registry the host fills in, for platforms without one.
#include <map>
#include <mutex>
#include <tuple>

#include "host_framework/machine.h"
#include "numora/host/utilities.h"

namespace {

using Key = std::tuple<std::uintptr_t, WideString, WideString>;

// The mutex must be held for every access to values, including the lookup and the copy out of the
// map.
struct Registry {
  std::mutex mutex;
  std::map<Key, WideString> values;
};

// Never destroyed, so it can still be used during static destruction.
Registry& TheRegistry() {
  static auto* registry = new Registry();
  return *registry;
}

Key MakeKey(HKEY root, const WideString& subkey, const WideString& valueName) {
  // The root takes part only as a number and is never opened. The names compare exactly, so
  // spellings that differ in case are separate keys.
  return {reinterpret_cast<std::uintptr_t>(root), subkey, valueName};
}

}  // namespace

WideString CRegOperation::GetRegValue(HKEY root, const WideString& subkey,
                                      const WideString& valueName) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.values.find(MakeKey(root, subkey, valueName));
  // A missing value reads the same as one stored empty; find, unlike [], adds no entry for it.
  return it != registry.values.end() ? it->second : WideString();
}

namespace host_framework {

void SetRegValue(HKEY root, const WideString& subkey, const WideString& valueName,
                 const WideString& value) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Setting the same key again replaces its value.
  registry.values[MakeKey(root, subkey, valueName)] = value;
}

void ClearRegistry() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.values.clear();
}

}  // namespace host_framework
