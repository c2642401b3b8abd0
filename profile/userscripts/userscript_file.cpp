/*
 * Converts between script slots and their JSON text in memory; reading and writing the disk is
 * left to the caller. Entries go out through a streaming writer and come back one at a time
 * through a visitor.
 */
#include "profile/userscripts/userscript_file.h"

#include "common/json.h"

namespace vell {

namespace {

Status readEntry(const json::Value& value, UserScriptFileEntry& entry) {
  // Both readers of the array reuse one entry, so the defaults are set anew; otherwise an absent
  // "approved" would keep the previous entry's value.
  entry = UserScriptFileEntry{{}, false, true};
  return json::readObject(value, {
                                     json::text("source", entry.source).allowNul(),
                                     json::boolean("enabled", entry.enabled),
                                     json::boolean("approved", entry.approved).optional(),
                                 });
}

}  // namespace

Result<std::size_t> readUserScriptFile(std::string_view text, Arena& arena,
                                       FunctionRef<bool(const UserScriptFileEntry&)> visit) {
  auto root = json::parse(text, arena);
  if (!root) return fail(root.error());
  if (!(*root)->isArray()) return fail(Error::UnexpectedToken);
  const auto elements = (*root)->elements();
  UserScriptFileEntry entry;
  // A first pass over all the elements, so that an error in the last one is found before `visit`
  // has seen the first.
  for (const json::Value& value : elements) VELL_TRY(readEntry(value, entry));
  for (const json::Value& value : elements) {
    VELL_TRY(readEntry(value, entry));
    if (!visit(entry)) break;
  }
  return elements.size();
}

Result<std::size_t> writeUserScriptFile(const UserScriptSlot* slots, std::size_t count,
                                        std::optional<std::size_t> leaveOut, char* buffer, std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  writer.beginArray();
  for (std::size_t i = 0; i < count; ++i) {
    // An empty `leaveOut` equals no index, so every slot is written.
    if (leaveOut == i) continue;
    writer.beginObject();
    writer.member("source", slots[i].sourceText());
    writer.member("enabled", slots[i].enabled);
    writer.member("approved", slots[i].approved);
    writer.endObject();
  }
  writer.endArray();
  return writer.finish();
}

}  // namespace vell
