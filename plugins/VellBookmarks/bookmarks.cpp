// The bookmark commands: the bookmarks bar, the bookmarks page, export and
// import as an HTML file, bookmarking a link or the current page. Choosing
// the file is the browser's work; this program only reports the outcome.
#include <array>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

constexpr std::string_view kMigrationFallback = "无法完成书签迁移，请检查插件权限和文件位置。";
constexpr std::string_view kSaveFallback = "无法保存书签。请检查插件权限。";

// The enumerators stand in the order of kMigrationWords, because a word is matched by its
// position: "invalidFile" at index 2 means InvalidFile. Change both lists together.
enum class MigrationState : std::uint8_t { Done, Cancelled, InvalidFile, LimitExceeded, Unavailable };
constexpr std::array<std::string_view, 5> kMigrationWords = {"done", "cancelled", "invalidFile", "limitExceeded",
                                                             "unavailable"};

// The result object of an import or export.
struct MigrationResult {
  // The state is a required field, unlike the two counts, so a reply without it ends in the
  // fallback text and not in this default.
  MigrationState state = MigrationState::Unavailable;
  // Both counts may be missing from the reply and then stay 0, which the message shows as it is.
  std::uint64_t count = 0;
  std::uint64_t skipped = 0;
};

// A count of 12 with 3 skipped gives "已导入 12 个，跳过 3 个。". The text is put together in the caller's
// builder, so keep the builder alive while the returned view is in use.
Result<std::string_view> formatImportMessage(MessageBuilder& text, std::uint64_t count, std::uint64_t skipped) {
  return text.text("已导入 ").number(count).text(" 个，跳过 ").number(skipped).text(" 个。").finish();
}

Result<std::string_view> formatExportMessage(MessageBuilder& text, std::uint64_t count) {
  return text.text("已导出 ").number(count).text(" 个书签。").finish();
}

// An unreadable answer is no failure of the run: it gives the fallback text.
CommandResult reportBookmarkMigration(const Message& reply, bool isExport) {
  const json::Value* result = replyResult(reply);
  // An error reply has no result, and an empty object says nothing about the outcome; both are
  // sorted out before the fields are read.
  if (result == nullptr || !result->isObject() || result->size() == 0) return CommandResult(kMigrationFallback, true);
  MigrationResult migration;
  // Puts the same accepted number forms on both counts, so the two fields cannot come to differ.
  const auto forms = [](json::Field field) { return field.integral().digitStrings(); };
  const Status read = json::readObject(
      *result, {
                   json::enumeration("state", migration.state, kMigrationWords).indices().digitStrings(),
                   forms(json::integer("count", migration.count).optional()),
                   forms(json::integer("skipped", migration.skipped).optional()),
               });
  if (!read) return CommandResult(kMigrationFallback, true);
  switch (migration.state) {
    case MigrationState::Done: {
      MessageBuilder text;
      const auto message = isExport ? formatExportMessage(text, migration.count)
                                    : formatImportMessage(text, migration.count, migration.skipped);
      // If the message cannot be built, the user gets the fallback text, although the migration
      // itself was done.
      return CommandResult(message ? *message : kMigrationFallback, true);
    }
    // The user cancelled, so there is nothing to tell them and the run ends without a message.
    case MigrationState::Cancelled: return CommandResult(std::nullopt, true);
    case MigrationState::InvalidFile: return CommandResult("请选择有效的 UTF-8 HTML 书签文件，最大 8 MiB。", true);
    case MigrationState::LimitExceeded: return CommandResult("书签数量、文件大小或文件夹深度超出支持范围。", true);
    case MigrationState::Unavailable: return CommandResult(kMigrationFallback, true);
  }
  // Each enumerator returns from the switch, so this is reached only with a value outside the
  // enumeration.
  defect("migration state out of range");
}

// The two wordings that differ between saving a link and saving the current page; reportSave holds
// the texts common to both.
struct SaveTexts {
  std::string_view saved;
  std::string_view alreadySaved;
};

CommandResult reportSave(const Message& reply, const SaveTexts& texts) {
  // A reply without a result word is read as the empty word, which matches none of the cases and
  // so ends in kSaveFallback.
  const std::string_view word = resultWord(reply).value_or("");
  if (word == "saved") return CommandResult(texts.saved, true);
  if (word == "alreadySaved") return CommandResult(texts.alreadySaved, true);
  if (word == "noPage") return CommandResult("请切换到已打开的网页。", true);
  return CommandResult(kSaveFallback, true);
}

// Maps the command id to one browser call. A call that brings no reply passes its error up, while
// a reply with an unwelcome answer is still a finished run with a text for the user. An unknown id
// fails without any call.
Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "bar") {
    auto reply = callBrowser(channel, RpcMethod::BookmarksBarToggle);
    if (!reply) return fail(reply.error());
    const std::string_view word = resultWord(*reply).value_or("");
    // Both words report a completed toggle, so either one ends the run without a message.
    if (word == "shown" || word == "hidden") return CommandResult(std::nullopt, true);
    return CommandResult("无法更新书签栏，请检查插件权限和配置目录。", true);
  }
  if (id == "open") {
    auto reply = callBrowser(channel, RpcMethod::UiOpenPage);
    if (!reply) return fail(reply.error());
    // The text is wrapped in an optional because nullopt and a plain literal have no common type
    // for the conditional.
    return CommandResult(resultIsTrue(*reply) ? std::nullopt : std::optional<std::string_view>("无法打开书签页。"),
                         false);
  }
  if (id == "export" || id == "import") {
    // One flag picks both the method called and the wording of the report, so the two cannot
    // disagree.
    const bool isExport = id == "export";
    auto reply = callBrowser(channel, isExport ? RpcMethod::BookmarksExportHtml : RpcMethod::BookmarksImportHtml);
    if (!reply) return fail(reply.error());
    return reportBookmarkMigration(*reply, isExport);
  }
  if (id == "saveLink") {
    auto reply = callBrowser(channel, RpcMethod::BookmarksSaveLink);
    if (!reply) return fail(reply.error());
    return reportSave(*reply, {"已将链接加入书签。", "这个链接已在书签中。"});
  }
  if (id == "save") {
    auto reply = callBrowser(channel, RpcMethod::BookmarksSaveActive);
    if (!reply) return fail(reply.error());
    return reportSave(*reply, {"已将当前网页加入书签。", "这页已在书签中。"});
  }
  return fail(Error::InvalidCommand);
}

Status bookmarksMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::bookmarksMain); }
