// A registry the host fills in, for platforms without one.
#include <map>
#include <mutex>
#include <tuple>

#include "host_framework/machine.h"
#include "numora/host/utilities.h"

namespace {

using Key = std::tuple<std::uintptr_t, std::u16string, std::u16string>;

struct Registry {
  std::mutex mutex;
  std::map<Key, std::u16string> values;
};

Registry& TheRegistry() {
  static auto* registry = new Registry();
  return *registry;
}

Key MakeKey(HKEY root, const std::u16string& subkey, const std::u16string& valueName) {
  return {reinterpret_cast<std::uintptr_t>(root), subkey, valueName};
}

}  // namespace

std::u16string CRegOperation::GetRegValue(HKEY root, const std::u16string& subkey,
                                          const std::u16string& valueName) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.values.find(MakeKey(root, subkey, valueName));
  return it != registry.values.end() ? it->second : std::u16string();
}

namespace host_framework {

void SetRegValue(HKEY root, const std::u16string& subkey, const std::u16string& valueName,
                 const std::u16string& value) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.values[MakeKey(root, subkey, valueName)] = value;
}

void ClearRegistry() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.values.clear();
}

}  // namespace host_framework
