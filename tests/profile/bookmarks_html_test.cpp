// Bookmarks HTML import and export against real files and a real store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "file_test_support.h"
#include "plugin_slots_support.h"
#include "profile/bookmarks_html.h"
#include "profile_test_support.h"
#include "tests/pluginhost/host_fakes.h"

namespace vell {
namespace {

using testing::readFile;
using testing::writeFile;

// Import source with mixed markup: both quote styles, known and unknown references, a description
// and a rule. Of its five anchors three can be saved. The script address is refused, and the last
// one repeats the first, because a bare & and &amp; decode to the same address.
const std::string kFirstBlock =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<!-- x -->\n"
    "<DL><p>\n"
    "<DT><H3 ADD_DATE=\"1\">Toolbar</H3>\n"
    "<DL><p>\n"
    "<DT><A HREF=\"https://a.test/?x=1&amp;y=2\">Tom &amp; Jerry&#39;s &lt;page&gt;</A>\n"
    "<DT><H3 ADD_DATE='1'>Work &quot;2024&quot;</H3>\n"
    "<DL><p>\n"
    "<DT><A HREF='https://b.test/a\"b'>Caf&eacute; &#x1F600;\ttab</A>\n"
    "<DD>Not imported\n"
    "</DL><p>\n"
    "<HR>\n"
    "</DL><p>\n"
    "<DT><A HREF=\"javascript:void(0)\">Script</A>\n"
    "<DT><A HREF=\"https://c.test/\">  Spaced  </A>\n"
    "<DT><A HREF=\"https://a.test/?x=1&y=2\">Duplicate</A>\n"
    "</DL><p>\n";

// The export expected after importing the block above. Bookmarks outside folders come before the
// folders, so c.test moves to the front. &eacute; was not decoded and now has its ampersand
// escaped, the numeric reference has become UTF-8 bytes, and the tab is a space.
const std::string kSecondBlock =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
    "<TITLE>Bookmarks</TITLE>\r\n"
    "<H1>Bookmarks</H1>\r\n"
    "<DL><p>\r\n"
    "<DT><A HREF=\"https://c.test/\">Spaced</A>\r\n"
    "<DT><H3>Toolbar</H3>\r\n"
    "<DL><p>\r\n"
    "<DT><A HREF=\"https://a.test/?x=1&amp;y=2\">Tom &amp; Jerry's &lt;page&gt;</A>\r\n"
    "<DT><H3>Work &quot;2024&quot;</H3>\r\n"
    "<DL><p>\r\n"
    "<DT><A HREF=\"https://b.test/a&quot;b\">Caf&amp;eacute; \xF0\x9F\x98\x80 tab</A>\r\n"
    "</DL><p>\r\n"
    "</DL><p>\r\n"
    "</DL><p>\r\n";

// Counts refreshes for a whole transfer: an import of three rows is expected to cause one refresh,
// not three.
class CountingBar : public BookmarkBar {
 public:
  void refreshBookmarkBar() override { ++refreshes; }
  int refreshes = 0;
};

// The file dialog: answers with a path, or runs `whileOpen` first.
class FakePicker : public BookmarksFilePicker {
 public:
  // The answers are 1 for a chosen path, 0 for a cancelled dialog and -1 for a failure. A path
  // needs room for its terminator too, so one as long as the capacity is already a failure.
  int pickBookmarksHtmlFile(bool exportFile, char* out, std::size_t capacity) override {
    // Counted before the callback, which may start a second transfer or change the host while this
    // dialog still counts as open.
    ++opened;
    lastExport = exportFile;
    if (whileOpen) whileOpen();
    if (answer != 1) return answer;
    if (path.size() >= capacity) return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
  }
  std::string path;
  int answer = 1;
  int opened = 0;
  bool lastExport = false;
  std::function<void()> whileOpen;
};

class BookmarksHtmlTest : public testing::ProfileFolderTest {
 protected:
  void SetUp() override {
    ProfileFolderTest::SetUp();
    // The plugin id and the tab number set here must match the ones transfer() passes, or the
    // requests would not belong to a known plugin and tab.
    testing::addPluginSlot(host.host.table, "vell.bookmarks",
                           {Permission::BookmarksManage, Permission::BookmarksTransfer});
    host.core.tabId = 7;
  }

  // Runs one complete dialog with the given path as the user's choice. The last argument reads
  // `live` at the moment it is called, so a test can end the request's life at any point.
  BookmarkTransferResult transfer(bool exportFile, const std::string& path) {
    picker.path = path;
    Arena arena;
    BookmarkTransferServices services{&host.host, &stores, &testing::platformFileAccess(), &bar, &picker};
    return runBookmarksFileDialog(dialog, arena, services, "vell.bookmarks", 7, exportFile, [&] { return live; });
  }
  // Writes the same in.html each time, so every call replaces the text of the previous import.
  BookmarkTransferResult importText(const std::string& text) {
    writeFile(fileInProfile("in.html"), text);
    return transfer(false, fileInProfile("in.html"));
  }
  std::string exportText() {
    auto result = transfer(true, fileInProfile("out.html"));
    EXPECT_EQ(result.state, BookmarkTransferState::Done);
    return readFile(fileInProfile("out.html"));
  }
  // The store is closed before its file is removed; an open connection could otherwise go on
  // working with the old file. The next transfer then starts from an empty table.
  void emptyTheStore() {
    closeStore(stores, StoreId::Bookmarks);
    std::filesystem::remove(fileInProfile("bookmarks.sqlite3"));
  }

  test::TestHost host;
  CountingBar bar;
  FakePicker picker;
  bool live = true;
  BookmarksDialogState dialog;
};

// A refused transfer is expected to report 0 for both numbers, even when acceptable anchors came
// before the problem.
void expectCounts(const BookmarkTransferResult& result, BookmarkTransferState state, std::uint64_t count,
                  std::uint64_t skipped) {
  EXPECT_EQ(result.state, state);
  EXPECT_EQ(result.counts.count, count);
  EXPECT_EQ(result.counts.skipped, skipped);
}

// Proves that the export is a fixed point: once the first import has normalised the text,
// importing and exporting it again gives identical bytes.
TEST_F(BookmarksHtmlTest, ImportsExportsAndReimportsTheSameBytes) {
  expectCounts(importText(kFirstBlock), BookmarkTransferState::Done, 3, 2);
  EXPECT_EQ(bar.refreshes, 1);
  EXPECT_FALSE(picker.lastExport);
  std::string exported = exportText();
  EXPECT_EQ(exported, kSecondBlock);

  // The exported file into an empty store exports the same bytes ...
  emptyTheStore();
  // This import saves rows and brings the refresh count to 2. The one after it skips its three
  // anchors as duplicates and leaves the count there.
  expectCounts(importText(exported), BookmarkTransferState::Done, 3, 0);
  EXPECT_EQ(exportText(), kSecondBlock);
  // ... and into the same store saves nothing new.
  expectCounts(importText(exported), BookmarkTransferState::Done, 0, 3);
  EXPECT_EQ(bar.refreshes, 2) << "no refresh when nothing was imported";
}

// The first import gives the table known contents. If any later attempt stored even one row, the
// export at the end would differ from the expected block.
TEST_F(BookmarksHtmlTest, RefusalsLeaveTheTableUnchanged) {
  ASSERT_EQ(importText(kFirstBlock).state, BookmarkTransferState::Done);
  std::string nested = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";
  // Opens 17 lists without closing them. The outer ones hold acceptable anchors, but the nesting
  // limit rejects the file as a whole and not just its deepest part.
  for (int i = 0; i < 17; ++i) nested += "<DL><p><DT><A HREF=\"https://n" + std::to_string(i) + ".test/\">n</A>\n";
  expectCounts(importText(nested), BookmarkTransferState::LimitExceeded, 0, 0);
  // Sound markup without the document type line is not taken for a bookmarks file.
  expectCounts(importText("<DL><p><DT><A HREF=\"https://x.test/\">x</A></DL>"), BookmarkTransferState::InvalidFile, 0,
               0);
  // Text inside a script element is not parsed as markup, so the anchor there is neither saved nor
  // skipped. The end tag is recognised in capitals and with a space before its bracket.
  expectCounts(importText("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><script>\"<A HREF=\"https://s.test/\">s</A>"
                          "</SCRIPT ><style></style></DL>"),
               BookmarkTransferState::Done, 0, 0);
  // The byte C3 starts a two-byte UTF-8 character, but a tag follows it, so the whole file is
  // refused.
  expectCounts(importText(std::string("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><A HREF=\"https://x.test/\">") +
                          "\xC3" + "</A></DL>"),
               BookmarkTransferState::InvalidFile, 0, 0);
  EXPECT_EQ(exportText(), kSecondBlock);
}

TEST_F(BookmarksHtmlTest, OneDialogAtATimeAndChecksAgainAfterIt) {
  writeFile(fileInProfile("in.html"), kFirstBlock);
  BookmarkTransferResult inner;
  picker.whileOpen = [&] {
    picker.whileOpen = nullptr;
    // Starts a second transfer while the first one's dialog is open. It uses the same path,
    // because transfer() overwrites the path that the outer picker call is about to hand back.
    inner = transfer(false, fileInProfile("in.html"));
  };
  expectCounts(transfer(false, fileInProfile("in.html")), BookmarkTransferState::Done, 3, 2);
  EXPECT_EQ(inner.state, BookmarkTransferState::Unavailable);
  // The second request is turned away by the shared dialog state before it reaches the picker.
  EXPECT_EQ(picker.opened, 1) << "the second import opened no dialog";

  picker.answer = 0;
  EXPECT_EQ(transfer(false, fileInProfile("in.html")).state, BookmarkTransferState::Cancelled);
  picker.answer = -1;
  EXPECT_EQ(transfer(false, fileInProfile("in.html")).state, BookmarkTransferState::Unavailable);
  picker.answer = 1;
  // The user picks a path, but the requester is gone. The refusal has to come before the output
  // file is created.
  live = false;
  EXPECT_EQ(transfer(true, fileInProfile("out.html")).state, BookmarkTransferState::Unavailable);
  EXPECT_FALSE(exists("out.html"));
  live = true;
  // The tab is right when the request starts and wrong when the dialog closes, so this passes only
  // if the tab is compared again afterwards.
  picker.whileOpen = [&] { host.core.tabId = 8; };
  EXPECT_EQ(transfer(true, fileInProfile("out.html")).state, BookmarkTransferState::Unavailable)
      << "the tab changed while the dialog was open";
  picker.whileOpen = nullptr;
  host.shell.privateWindow = true;
  int before = picker.opened;
  EXPECT_EQ(transfer(true, fileInProfile("out.html")).state, BookmarkTransferState::Unavailable);
  EXPECT_EQ(picker.opened, before);
}

// The byte order mark, the blank space and the lower-case document type must all be accepted
// first. Three anchors are then skipped: one for a NUL in its address, one for having no address,
// and one because two names of 100 bytes and the separator make a folder path of 203 bytes.
TEST_F(BookmarksHtmlTest, UnusableAnchorsAreCountedNotDropped) {
  std::string text =
      "\xEF\xBB\xBF \r\n\t<!doctype netscape-bookmark-file-1>\n<DL><p>\n"
      "<A HREF=\"https://ok.test/&#0;\">Null in address</A>\n"
      "<A>No address</A>\n"
      "<A HREF=\"https://t.test/\">a&#0;b\tc&#x+1_F600;&#xD800;&amp;lt;</A>\n"
      "<H3>" + std::string(100, 'f') + "</H3><DL><H3>" + std::string(100, 'g') + "</H3><DL>\n"
      "<A HREF=\"https://deep.test/\">too deep a path</A>\n";
  expectCounts(importText(text), BookmarkTransferState::Done, 1, 3);
  std::string exported = exportText();
  // NUL and tab each become a space, and the number with a plus sign and an underscore is still
  // read as 1F600. The surrogate D800 stays as written, and &amp;lt; is decoded once to &lt;, so
  // both have their ampersand escaped again.
  EXPECT_NE(exported.find("<DT><A HREF=\"https://t.test/\">a b c\xF0\x9F\x98\x80&amp;#xD800;&amp;lt;</A>\r\n"),
            std::string::npos)
      << exported;
}

// A heading waits as the name for the next list. Named is used at once, but the anchor after Lost
// discards the waiting name, so the list that follows has no folder of its own.
TEST_F(BookmarksHtmlTest, HeadingsNameTheListThatFollowsThem) {
  std::string text =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
      "<DT><H3>Named</H3>\n<DL><p><DT><A HREF=\"https://n.test/\">n</A></DL>\n"
      "<DT><H3>Lost</H3><DT><A HREF=\"https://between.test/\">b</A>\n"
      "<DL><p><DT><A HREF=\"https://unnamed.test/\">u</A></DL>\n"
      "</DL>\n<A HREF=\"https://outside.test/\">outside every list</A>\n";
  // Three anchors inside lists are saved. The one after the last closing tag is ignored and does
  // not even count as skipped.
  expectCounts(importText(text), BookmarkTransferState::Done, 3, 0);
  std::string exported = exportText();
  EXPECT_NE(exported.find("<DT><H3>Named</H3>\r\n<DL><p>\r\n<DT><A HREF=\"https://n.test/\">n</A>"), std::string::npos);
  EXPECT_EQ(exported.find("Lost"), std::string::npos) << "an anchor clears the pending name";
  EXPECT_EQ(exported.find("outside.test"), std::string::npos);

  std::string many = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL>";
  // None of these anchors has an address, so each alone would only be skipped. They still count
  // towards the limit, and 20,001 is one more than the largest accepted file has.
  for (int i = 0; i < 20001; ++i) many += "<A>x</A>";
  expectCounts(importText(many), BookmarkTransferState::LimitExceeded, 0, 0);
}

TEST_F(BookmarksHtmlTest, LinkedOrMissingFilesAreInvalid) {
  writeFile(fileInProfile("real.html"), kFirstBlock);
  EXPECT_EQ(transfer(false, fileInProfile("missing.html")).state, BookmarkTransferState::InvalidFile);
  // The NUL is appended by length because a string literal would end at it. A single such byte
  // makes an otherwise good file invalid.
  writeFile(fileInProfile("nul.html"), kFirstBlock + std::string(1, '\0'));
  EXPECT_EQ(transfer(false, fileInProfile("nul.html")).state, BookmarkTransferState::InvalidFile);
#ifndef _WIN32
  // A symbolic link is refused both as the file itself and, below, as a directory on the way to
  // it.
  std::filesystem::create_symlink(fileInProfile("real.html"), fileInProfile("link.html"));
  EXPECT_EQ(transfer(false, fileInProfile("link.html")).state, BookmarkTransferState::InvalidFile);
  std::filesystem::create_directory_symlink(folder(), fileInProfile("linked"));
  EXPECT_EQ(transfer(false, fileInProfile("linked/real.html")).state, BookmarkTransferState::InvalidFile);
#endif
  // The same contents load through the direct path, so the two refusals above were about the
  // links.
  EXPECT_EQ(transfer(false, fileInProfile("real.html")).state, BookmarkTransferState::Done);
}

// The expected text is cut from the larger block: everything before its first entry, followed by
// the end of the outer list.
TEST_F(BookmarksHtmlTest, EmptyTableExportsTheFrame) {
  std::string exported = exportText();
  EXPECT_EQ(exported, kSecondBlock.substr(0, kSecondBlock.find("<DT>")) + "</DL><p>\r\n");
}

// The largest file the import takes: 20,000 anchors just under 8 MiB.
std::string largestImportFile() {
  std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  // Ten named folders inside the outer list give 11 open lists, which is why 11 closing tags are
  // built below.
  for (int level = 0; level < 10; ++level) text += "<DT><H3>L" + std::to_string(level) + "</H3>\n<DL><p>\n";
  std::string title(370, 't');
  std::string closing;
  for (int level = 0; level < 11; ++level) closing += "</DL><p>\n";
  std::size_t anchorBytes = 0;
  // Every real line has the length of this sample, since the host is always n and five digits. The
  // line is 410 bytes, so 20,000 of them take 8,200,000.
  std::string sample = "<DT><A HREF=\"https://n00000.test/\">" + title + "</A>\n";
  anchorBytes = sample.size() * 20000;
  // The bytes still missing to one below the limit. They are spread as spaces inside the tags,
  // where they lengthen the file without changing a bookmark.
  std::size_t room = kBookmarksHtmlTextLimit - 1 - text.size() - closing.size() - anchorBytes;
  std::size_t padding = room / 20000;
  // The remainder goes to the first lines, one space each. With a limit of 8,388,608 bytes the
  // room is 188,224, so 8,224 lines get 10 spaces and the other 11,776 get 9, which adds up
  // exactly.
  std::size_t extra = room % 20000;
  for (int i = 0; i < 20000; ++i) {
    char host[16];
    std::snprintf(host, sizeof host, "n%05d", i);
    std::string pad(padding + (static_cast<std::size_t>(i) < extra ? 1 : 0), ' ');
    text += "<DT><A " + pad + "HREF=\"https://" + host + ".test/\">" + title + "</A>\n";
  }
  text += closing;
  return text;
}

TEST_F(BookmarksHtmlTest, TheLargestFileImportsAndExports) {
  std::string text = largestImportFile();
  // Checks the arithmetic of the builder first; a file of another size would not test the limit.
  ASSERT_EQ(text.size(), kBookmarksHtmlTextLimit - 1);
  expectCounts(importText(text), BookmarkTransferState::Done, 20000, 0);
  std::string exported = exportText();
  // The padding is not exported, but each line gains a carriage return: 411 bytes times 20,000 is
  // already 8,220,000.
  EXPECT_GT(exported.size(), 8200000u);
  EXPECT_LE(exported.size(), kBookmarksHtmlTextLimit);
  EXPECT_EQ(importText(text + "<A HREF=\"https://x.test/\">x</A>").state, BookmarkTransferState::InvalidFile)
      << "a file of 8 MiB + 1 byte is not read";
}

TEST(BookmarksHtmlText, DecodesReferencesOnce) {
  struct Case {
    std::string text;
    std::size_t limit;
    HtmlTextMode mode;
    std::string decoded;
  };
  // Names match in any case, and numbers may carry a plus sign or single underscores between
  // digits. A reference that is malformed, too long or outside Unicode stays as written.
  // Single-line mode turns control characters into spaces and trims the ends, and the limit counts
  // decoded bytes. In address mode the limit of 0 does not shorten the text.
  const Case cases[] = {
      {"&amp;lt; &LT;&Gt;&QUOT;&apos;&nbsp;", 511, HtmlTextMode::SingleLine, "&lt; <>\"'\xC2\xA0"},
      {"&#65;&#x41;&#X41;&#+65;&#6_5;&#_65;&#65_;&#;&#x;", 511, HtmlTextMode::SingleLine, "AAAAA&#_65;&#65_;&#;&#x;"},
      {"&#x1F600;&#xD800;&#x110000;&#x1FFFFF;&#x200000;", 511, HtmlTextMode::SingleLine,
       "\xF0\x9F\x98\x80&#xD800;&#x110000;&#x1FFFFF;&#x200000;"},
      {"&abcdefghijklmnopq;&lt", 511, HtmlTextMode::SingleLine, "&abcdefghijklmnopq;&lt"},
      {" \ta\x7F\r\nb&#0; ", 511, HtmlTextMode::SingleLine, "a   b"},
      {"\xC3\xA9\xC3\xA9", 3, HtmlTextMode::SingleLine, "\xC3\xA9"},
      {" \t\r\nhttps://a.test/?a&amp;b \n", 0, HtmlTextMode::Address, "https://a.test/?a&b"},
  };
  for (const Case& c : cases) {
    Arena arena;
    auto decoded = decodeHtmlText(arena, c.text, c.limit, c.mode);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.decoded) << c.text;
  }
  Arena arena;
  auto address = decodeHtmlText(arena, "https://a.test/&#0;x", 0, HtmlTextMode::Address);
  ASSERT_TRUE(address);
  // The length is given because the literal would otherwise end at the NUL: 15 bytes of address,
  // the NUL and the x.
  EXPECT_EQ(*address, std::string_view("https://a.test/\0x", 17)) << "a NUL is kept, never a cut";
  std::string title(600, 'a');
  // Puts a two-byte character at offsets 510 and 511. A limit of 511 would keep half of it, so the
  // cut moves back to 510.
  title.replace(510, 2, "\xC3\xA9");
  auto cut = decodeHtmlText(arena, title, 511, HtmlTextMode::SingleLine);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 510u) << "the cut never splits a character";
}

TEST(BookmarksHtmlText, FolderPathsAndEscaping) {
  EXPECT_EQ(splitFolderPath("").count, 0u);
  FolderLevels two = splitFolderPath("a / b");
  ASSERT_EQ(two.count, 2u);
  EXPECT_EQ(two.names[1], "b");
  std::string fifteen = "1";
  for (int i = 2; i <= 15; ++i) fifteen += " / " + std::to_string(i);
  EXPECT_EQ(splitFolderPath(fifteen).count, 15u);
  // Fifteen levels are split, but with a sixteenth the path is no longer divided and comes back
  // whole as one name.
  std::string sixteenLevels = fifteen + " / 16";
  FolderLevels sixteen = splitFolderPath(sixteenLevels);
  ASSERT_EQ(sixteen.count, 1u);
  EXPECT_EQ(sixteen.names[0], sixteenLevels);
  // An empty level in the middle also keeps the path whole, so no folder without a name comes out
  // of the split.
  EXPECT_EQ(splitFolderPath("a /  / b").count, 1u);

  FixedText<kFolderPathLimit> joined;
  // Joining leaves out empty names, which is how unnamed lists disappear from a folder path.
  std::string_view names[] = {"", "a", "", "b"};
  ASSERT_TRUE(joinFolderPath(names, joined));
  EXPECT_EQ(joined.view(), "a / b");
  std::string long80(80, 'x');
  // Two names of 80 bytes and the separator of 3 make 163, above the 160 bytes a folder may have.
  std::string_view tooLong[] = {long80, long80};
  EXPECT_FALSE(joinFolderPath(tooLong, joined));

  std::string text = "a\"&<>'b";
  // The length function has to agree exactly with the writer, which receives a bare pointer and
  // cannot check the space. The apostrophe is the one mark in this text that stays unescaped.
  std::string out(escapedBookmarkHtmlLength(text), '?');
  EXPECT_EQ(escapeBookmarkHtml(text, out.data()), out.size());
  EXPECT_EQ(out, "a&quot;&amp;&lt;&gt;'b");
}

}  // namespace
}  // namespace vell
