/*
 * Turns script bytes into directory, path and record arguments, and pairs the directories and
 * paths with the outcome the store must show for them. Each picker reads a selector byte first and
 * then only what the chosen case needs, so one choice shifts the meaning of the bytes after it.
 * Finished texts are charged to the caller's budget, which later picks for the same call consult.
 */
#include "statistics_library/call_arguments.h"

#include "statistics_library/expected.h"

namespace store_fuzz {
namespace {

std::u16string WideOf(const std::filesystem::path& path) { return path.u16string(); }

}  // namespace

DirChoice PickDataDir(CallScript& script, const StoreFolder& f, CallBudget& budget) {
  DirChoice choice;
  std::optional<std::u16string> dir;
  switch (script.Byte() % 12) {
    case 0:
      break;  // null
    case 1:
      dir.emplace();
      break;
    case 2:
    case 3:
      choice.store = script.Byte() % StoreFolder::kStores;
      dir = WideOf(f.DataDir(choice.store));
      break;
    case 4:
      choice.store = 0;
      dir = WideOf(f.DataDir(0)) + u"/";
      break;
    case 5:
      choice.store = 1;
      dir = WideOf(f.DataDir(1)) + u"//./";
      break;
    case 6:
      choice.store = 0;
      dir = WideOf(f.LinkToRoot() / "a");
      break;
    case 7:
      // The same directory, spelled as long as the limit allows, or longer.
      choice.store = 0;
      // LargeWide charges the budget itself, hence the early return: reaching the Charge below
      // would count this text twice.
      choice.dir = script.LargeWide(WideOf(f.DataDir(0)), u"/.", budget);
      return choice;
    case 8:
      dir = WideOf(f.DataFile());
      break;
    case 9:
      dir = WideOf(f.LinkToStore0());
      break;
    default:
      // Selectors 10 and 11. The store stays -1, since the folder above the name is absent.
      dir = WideOf(f.Absent()) + u"/missing-" + script.WideName();
      break;
  }
  // An unset `dir` leaves the argument a null pointer, while an empty one becomes a real, empty
  // buffer.
  if (dir) choice.dir = WideArg(std::move(*dir));
  budget.Charge(choice.dir);
  return choice;
}

PathChoice PickPath(CallScript& script, const StoreFolder& f, CallBudget& budget) {
  PathChoice choice;
  std::optional<std::u16string> path;
  // Sets the path and everything expected of it together, from content the harness already holds.
  const auto present = [&](const std::filesystem::path& file, const std::string& content) {
    path = WideOf(file);
    choice.status = "present";
    choice.size = static_cast<std::int64_t>(content.size());
    choice.sha256 = Sha256Hex(content);
  };
  switch (script.Byte() % 8) {
    case 0:
      break;  // null
    case 1:
      path.emplace();
      break;
    case 2:
      present(f.DataFile(), f.dataFileContent());
      break;
    case 3:
      present(f.EmptyFile(), "");
      break;
    case 4:
      path = WideOf(f.Folder());
      choice.status = "unreadable";
      break;
    case 5:
      present(f.root() / "." / "data.bin", f.dataFileContent());
      break;
    case 6:
      choice.path = script.LargeWide(WideOf(f.Absent()) + u"/missing-", {}, budget);
      return choice;
    default:
      path = WideOf(f.Absent()) + u"/missing-" + script.WideName();
      break;
  }
  if (path) choice.path = WideArg(std::move(*path));
  budget.Charge(choice.path);
  return choice;
}

RecordArg PickRecord(CallScript& script, CallBudget& budget) {
  RecordArg record;
  // A zero byte means null, so a script that has run out passes no record.
  record.present = script.Byte() % 4 != 0;
  if (!record.present) return record;
  for (TextArg& text : record.texts) text = script.Text(budget);
  record.platformCode = script.Int();
  record.reserved1 = script.Unsigned();
  record.deviceFlag = script.Unsigned();
  record.reserved2 = script.Unsigned();
  return record;
}

}  // namespace store_fuzz
