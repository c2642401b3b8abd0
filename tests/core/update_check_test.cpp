/*
 * Runs the whole update check against a fake server, from the request to the pending record.
 * `TestManifest` builds the JSON answer and the text to sign, `TestKey` signs it, and the
 * fixture's `run` hands the answer to `checkForUpdate` and returns the state it ends in. Most
 * tests change one thing in a valid answer and expect a certain state, and often also that no
 * download was begun. The last tests call the token, digest and signed-text functions directly.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/update_check.h"
#include "tests/core/fake_release_server.h"

namespace vell {
namespace {

// Used both for the build's key and for the manifest's `keyId`, which have to agree.
constexpr char kKeyId[] = "0123456789abcdef";
constexpr char kDigestHex[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// SHA-256 of the empty text, which is what gets signed when a release has no notes.
constexpr char kEmptyNotesDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A release signing key of the test's own.
struct TestKey {
  std::uint8_t publicKey[32];
  std::uint8_t secretKey[64];
  // 32 bytes make 44 base64 characters; the last place is for the terminator.
  char publicKeyBase64[45];
  TestKey() {
    // sodium has to be initialised before its other functions are used. It returns 1 when that was
    // done before, as with the second key in a test, so any value from 0 up is fine.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey, secretKey);
    sodium_bin2base64(publicKeyBase64, sizeof publicKeyBase64, publicKey, 32, sodium_base64_VARIANT_ORIGINAL);
  }
  ReleaseKey releaseKey() const { return {publicKeyBase64, kKeyId}; }
  // Signs the exact bytes of the text, so a single missing newline gives another signature.
  std::string sign(const std::string& text) const {
    std::uint8_t signature[64];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         secretKey);
    // 64 signature bytes make 88 base64 characters and a terminator.
    char base64[89];
    sodium_bin2base64(base64, sizeof base64, signature, 64, sodium_base64_VARIANT_ORIGINAL);
    return base64;
  }
};

// A manifest as the release service would publish it; `raw` members are
// written into the JSON as they are (numbers, null, odd values).
struct TestManifest {
  // The values are raw JSON, so strings carry their own quotes and a test can change a value's
  // type as easily as its content. Version 204 is one above the 203 that `run` reports as
  // installed.
  std::vector<std::pair<std::string, std::string>> members = {
      {"app", "\"vell-browser\""},           {"platform", "\"win-x64-portable\""},
      {"channel", "\"preview\""},            {"versionCode", "204"},
      {"versionName", "\"2.0.4-beta.1+7\""}, {"file", "\"VellBrowser-2.0.4.zip\""},
      {"size", "1000"},                      {"sha256", std::string("\"") + kDigestHex + "\""},
      {"minVersionCode", "100"},             {"publishedAt", "\"2026-12-01T10:00:00+00:00\""},
      {"keyId", std::string("\"") + kKeyId + "\""},
  };

  // Replaces a member in place or adds it at the end, as for "notes", which the default lacks. It
  // never creates a repeated member; tests that need one splice it into the text.
  void set(const std::string& name, const std::string& raw) {
    for (auto& member : members) {
      if (member.first == name) {
        member.second = raw;
        return;
      }
    }
    members.emplace_back(name, raw);
  }
  // Takes off the quotes but leaves escapes as they are. The string "204" and the number 204 thus
  // give the same signed line, so a wrong type is refused for its type and not for a signature
  // that fails to match.
  std::string value(const std::string& name) const {
    for (const auto& member : members) {
      if (member.first == name) return member.second.front() == '"' ? member.second.substr(1, member.second.size() - 2) : member.second;
    }
    return "";
  }

  // The canonical text, line by line, as the signer writes it.
  std::vector<std::string> signedLines(const std::string& notesDigest = kEmptyNotesDigest) const {
    // The order is part of the format. `keyId` has no line here, and the notes enter only through
    // their digest.
    return {"dristo-release-v1",
            "app=" + value("app"),
            "platform=" + value("platform"),
            "channel=" + value("channel"),
            "versionCode=" + value("versionCode"),
            "versionName=" + value("versionName"),
            "file=" + value("file"),
            "size=" + value("size"),
            "sha256=" + value("sha256"),
            "minVersionCode=" + value("minVersionCode"),
            "publishedAt=" + value("publishedAt"),
            "notesSha256=" + notesDigest};
  }
  static std::string join(const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets its newline too; the signature covers it.
    for (const auto& line : lines) text += line + "\n";
    return text;
  }

  std::string answer(const std::string& signature, const std::string& extra = "") const {
    std::string json = "{\"manifest\":{";
    // A comma follows each member because the signature comes after them. For the same reason
    // `extra` must end with its own comma, as in "mirror":[1,{}], further down.
    for (const auto& member : members) json += "\"" + member.first + "\":" + member.second + ",";
    json += extra + "\"signature\":\"" + signature + "\"}}";
    return json;
  }
  // Signs the values as they are now, so a changed manifest still has a matching signature and
  // only the rule under test can refuse it.
  std::string signedAnswer(const TestKey& key, const std::string& notesDigest = kEmptyNotesDigest) const {
    return answer(key.sign(join(signedLines(notesDigest))));
  }
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  // `check` and `server` live on between calls within a test, so a second run starts from the
  // pending update and the recorded downloads of the first.
  UpdateState run(const std::string& answer, int status = 200, bool portable = true) {
    server.status = status;
    server.answer = answer;
    checkForUpdate(UpdateBuild{portable, 203}, releaseKey, server, check);
    return loadUpdateState(check);
  }

  // Declared before `releaseKey`, which is initialised from it: members are built in the order of
  // their declaration.
  TestKey key;
  ReleaseKey releaseKey = key.releaseKey();
  FakeReleaseServer server;
  UpdateCheck check;
  TestManifest manifest;
};

// The request carries the installed version 203, while the download path is built from the
// manifest's 204. The digest arrives as hex and is stored as bytes, so its first and last byte are
// checked.
TEST_F(UpdateCheckTest, ANewerSignedReleaseIsDownloadedAndOffered) {
  EXPECT_EQ(run(manifest.signedAnswer(key)), UpdateState::Ready);
  EXPECT_EQ(server.checkPath, "/v1/apps/vell-browser/check?platform=win-x64-portable&channel=preview&versionCode=203");
  ASSERT_EQ(server.downloads.size(), 1u);
  EXPECT_EQ(server.downloads[0].path, "/v1/apps/vell-browser/win-x64-portable/releases/204/download");
  EXPECT_TRUE(server.downloads[0].portable);
  EXPECT_EQ(server.downloads[0].size, 1000u);
  EXPECT_EQ(server.downloads[0].sha256[0], 0x9f);
  EXPECT_EQ(check.pending.versionCode, 204u);
  EXPECT_EQ(check.pending.size, 1000u);
  EXPECT_STREQ(check.pending.versionName, "2.0.4-beta.1+7");
  EXPECT_STREQ(check.pending.file, "VellBrowser-2.0.4.zip");
  EXPECT_EQ(check.pending.sha256[31], 0x08);
}

TEST_F(UpdateCheckTest, AnswersWithoutANewerReleaseLeaveTheBuildCurrent) {
  // A 404 means there is no release to offer, which is not a fault of the service.
  EXPECT_EQ(run("", 404), UpdateState::Current);
  // No manifest: no signature is looked at, not even a key is needed.
  releaseKey = ReleaseKey{};
  EXPECT_EQ(run("{\"manifest\":null}"), UpdateState::Current);
  EXPECT_EQ(run("{\"other\":[1,2]}"), UpdateState::Current);
  releaseKey = key.releaseKey();
  // Equal to the installed version, so correctly signed but not newer: nothing is downloaded.
  manifest.set("versionCode", "203");
  EXPECT_EQ(run(manifest.signedAnswer(key)), UpdateState::Current);
  EXPECT_TRUE(server.downloads.empty());
}

// A server error, no status at all and a redirect all count as the service being away, which is
// kept apart from an answer that was received and refused.
TEST_F(UpdateCheckTest, TransportFaultsMakeTheServiceUnavailable) {
  EXPECT_EQ(run("", 500), UpdateState::Unavailable);
  EXPECT_EQ(run("", 0), UpdateState::Unavailable);
  EXPECT_EQ(run("", 302), UpdateState::Unavailable);
  std::string tooLong = manifest.signedAnswer(key);
  // Spaces after the JSON are allowed and are not signed, so only the length matters. Filled to
  // exactly the capacity the answer is refused; one byte less passes.
  tooLong.append(kUpdateAnswerCapacity - tooLong.size(), ' ');
  EXPECT_EQ(run(tooLong), UpdateState::Unavailable);
  tooLong.pop_back();
  EXPECT_EQ(run(tooLong), UpdateState::Ready);  // 65,535 bytes still fit
}

// Each row breaks one rule and is signed anew, so the signature is not what fails. Some values sit
// just past a limit: 67108865 is 64 * 1024 * 1024 + 1, the name has 65 characters, and
// `minVersionCode` 205 is above 204.
TEST_F(UpdateCheckTest, ManifestsThatBreakARuleAreRejected) {
  struct Case {
    const char* why;
    const char* member;
    std::string raw;
  };
  const Case cases[] = {
      {"other application", "app", "\"vell-other\""},
      {"other platform", "platform", "\"win-x64-installer\""},
      {"other channel", "channel", "\"stable\""},
      {"upper-case extension", "file", "\"VellBrowser-2.0.4.ZIP\""},
      {"installer package", "file", "\"VellBrowser-2.0.4.exe\""},
      {"file beginning with a dot", "file", "\".hidden.zip\""},
      {"file with a slash", "file", "\"a/b.zip\""},
      {"size 0", "size", "0"},
      {"size above 64 MiB", "size", "67108865"},
      {"versionName beginning with a hyphen", "versionName", "\"-1\""},
      {"versionName too long", "versionName", "\"" + std::string(65, '1') + "\""},
      {"minVersionCode above versionCode", "minVersionCode", "205"},
      {"short digest", "sha256", "\"9f86d081\""},
      {"digest with a non-hex digit", "sha256", "\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0g\""},
      {"publishedAt with a space", "publishedAt", "\"2026-12-01 10:00\""},
      {"another key id", "keyId", "\"fedcba9876543210\""},
      {"versionCode as a string", "versionCode", "\"204\""},
      {"negative size", "size", "-1"},
      {"fractional versionCode", "versionCode", "204.0"},
      {"notes of the wrong type", "notes", "5"},
      {"app null", "app", "null"},
  };
  for (const Case& c : cases) {
    // Starts from the valid manifest for each row, so changes do not add up.
    TestManifest changed = manifest;
    changed.set(c.member, c.raw);
    EXPECT_EQ(run(changed.signedAnswer(key)), UpdateState::Rejected) << c.why;
  }
  // A refused manifest must not lead to a download, not even one thrown away later.
  EXPECT_TRUE(server.downloads.empty());
}

TEST_F(UpdateCheckTest, MalformedAnswersAreRejected) {
  const std::string good = manifest.signedAnswer(key);
  // The first 13 characters of a good answer are {"manifest":{ so the text spliced in there
  // becomes a second "app" inside the manifest. The repeated null manifest is refused only for the
  // repetition, since a single one means Current. The last answer holds a byte that is not valid
  // UTF-8.
  const std::string answers[] = {
      "",
      "[]",
      "{\"manifest\":5}",
      "{\"manifest\":{}}",
      good + " {}",
      good.substr(0, good.size() - 1),
      // A repeated member, at the top level and inside the manifest.
      "{\"manifest\":null,\"manifest\":null}",
      good.substr(0, 13) + "\"app\":\"vell-browser\"," + good.substr(13),
      std::string("{\"manifest\":null,\"x\":\"\xff\"}"),
  };
  for (const std::string& answer : answers) {
    EXPECT_EQ(run(answer), UpdateState::Rejected) << answer;
  }
}

TEST_F(UpdateCheckTest, OnlyTheCanonicalTextUnderTheBuiltInKeyIsTrusted) {
  std::vector<std::string> lines = manifest.signedLines();
  // Swaps `versionName` and `file` in the signed text only. The JSON keeps valid values, so just
  // the signature can give it away.
  std::swap(lines[5], lines[6]);
  EXPECT_EQ(run(manifest.answer(key.sign(TestManifest::join(lines)))), UpdateState::Rejected) << "lines swapped";

  std::string withoutNewline = TestManifest::join(manifest.signedLines());
  withoutNewline.pop_back();
  EXPECT_EQ(run(manifest.answer(key.sign(withoutNewline))), UpdateState::Rejected) << "last line unterminated";

  // This key carries the same key id, so the id check passes and the signature itself has to tell
  // the signers apart.
  TestKey other;
  EXPECT_EQ(run(manifest.signedAnswer(other)), UpdateState::Rejected) << "other signer";

  const std::string signature = key.sign(TestManifest::join(manifest.signedLines()));
  // The 88 characters end in two padding signs. Cutting to 86 removes just those, so base64
  // without its padding is refused as well.
  EXPECT_EQ(run(manifest.answer(signature.substr(0, 86))), UpdateState::Rejected) << "cut signature";
  // The length and padding are right here; only the two characters outside the alphabet are wrong.
  EXPECT_EQ(run(manifest.answer(signature.substr(0, 84) + "!!==")), UpdateState::Rejected) << "bad base64";

  // Once there is a manifest, a key is required, unlike for the answers without one.
  releaseKey = ReleaseKey{};
  EXPECT_EQ(run(manifest.signedAnswer(key)), UpdateState::Rejected) << "build without a key";
  releaseKey = ReleaseKey{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", kKeyId};
  EXPECT_EQ(run(manifest.signedAnswer(key)), UpdateState::Rejected) << "small-order key";
  EXPECT_TRUE(server.downloads.empty());
}

TEST_F(UpdateCheckTest, TolerantWhereTheFormatIsOpen) {
  // Unknown members are ignored, also when signed over.
  EXPECT_EQ(run(manifest.answer(key.sign(TestManifest::join(manifest.signedLines())), "\"mirror\":[1,{}],")),
            UpdateState::Ready);
  // An upper-case digest is accepted and signed as received.
  TestManifest upper = manifest;
  // The upper-case text goes into the signed lines unchanged. Turning it to lower case before
  // checking would break the signature, yet the decoded bytes are the same.
  upper.set("sha256", "\"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\"");
  EXPECT_EQ(run(upper.signedAnswer(key)), UpdateState::Ready);
  EXPECT_EQ(check.pending.sha256[0], 0x9f);
  // An installer build takes an .exe.
  TestManifest installer = manifest;
  installer.set("platform", "\"win-x64-installer\"");
  installer.set("file", "\"VellBrowser-Setup_2.0.4.exe\"");
  // The false makes it an installer build, which changes the platform that is asked for and the
  // file extension that is accepted.
  EXPECT_EQ(run(installer.signedAnswer(key), 200, false), UpdateState::Ready);
  EXPECT_EQ(server.downloads.back().path, "/v1/apps/vell-browser/win-x64-installer/releases/204/download");
  EXPECT_FALSE(server.downloads.back().portable);
}

TEST_F(UpdateCheckTest, NotesAbsentNullOrEmptySignTheDigestOfTheEmptyText) {
  EXPECT_EQ(run(manifest.signedAnswer(key)), UpdateState::Ready);
  // `null` and "" must give the same digest as a missing member.
  for (const char* raw : {"null", "\"\""}) {
    TestManifest withNotes = manifest;
    withNotes.set("notes", raw);
    EXPECT_EQ(run(withNotes.signedAnswer(key)), UpdateState::Ready) << raw;
  }
  TestManifest withNotes = manifest;
  // These are JSON escapes, which the parser turns into an e with an acute accent and a newline.
  // The digest covers that decoded UTF-8 text, so the bytes c3 a9 and 0a are hashed below and not
  // the backslashes.
  withNotes.set("notes", "\"Neu: \\u00e9\\n\"");
  // Signed with the digest of the empty text, so the notes do not match what was signed.
  EXPECT_EQ(run(withNotes.signedAnswer(key)), UpdateState::Rejected) << "notes not in the signed digest";
  char hex[65];
  hexLower(*sha256("Neu: \xc3\xa9\n"), hex);
  EXPECT_EQ(run(withNotes.signedAnswer(key, hex)), UpdateState::Ready);
}

TEST_F(UpdateCheckTest, AFailedDownloadKeepsTheEarlierPendingUpdate) {
  ASSERT_EQ(run(manifest.signedAnswer(key)), UpdateState::Ready);
  // A full copy, because a failed check must leave the whole record as it was and not just its
  // version.
  const PendingUpdate before = check.pending;
  TestManifest newer = manifest;
  newer.set("versionCode", "205");
  newer.set("versionName", "\"2.0.5\"");
  server.downloadSucceeds = false;
  EXPECT_EQ(run(newer.signedAnswer(key)), UpdateState::DownloadFailed);
  // The second download was really tried, so the record survived a failed transfer and not a
  // skipped one.
  EXPECT_EQ(server.downloads.size(), 2u);
  EXPECT_EQ(std::memcmp(&before, &check.pending, sizeof before), 0);
}

// The update thread writes the record, then the state; the polling thread
// reads the state, then the record (checked under ThreadSanitizer).
TEST_F(UpdateCheckTest, TheResultCrossesThreadsStateLast) {
  server.answer = manifest.signedAnswer(key);
  // Set before the thread starts. Otherwise the loop below could read the state from before the
  // check and end at once.
  check.state.store(static_cast<std::uint8_t>(UpdateState::Checking), std::memory_order_release);
  std::thread updateThread([this] { checkForUpdate(UpdateBuild{true, 203}, releaseKey, server, check); });
  while (loadUpdateState(check) == UpdateState::Checking) std::this_thread::yield();
  // The record is read before the join on purpose: joining would order the threads by itself and
  // hide a state stored too early. A check that ended the test here would destroy a thread that is
  // still joinable, which terminates the program.
  EXPECT_EQ(loadUpdateState(check), UpdateState::Ready);
  EXPECT_EQ(check.pending.versionCode, 204u);
  updateThread.join();
}

// The arguments are the text, the greatest length and the punctuation allowed besides letters and
// digits. Punctuation may not come first, an empty token is refused, and letters outside ASCII do
// not count.
TEST(ReleaseToken, FollowsItsAlphabetAndLength) {
  EXPECT_TRUE(isReleaseToken("2.0.4-beta+7", 64, "-.+"));
  EXPECT_TRUE(isReleaseToken("a", 1, ""));
  EXPECT_FALSE(isReleaseToken("", 64, "-.+"));
  EXPECT_FALSE(isReleaseToken("ab", 1, ""));
  EXPECT_FALSE(isReleaseToken("-1", 64, "-.+"));
  EXPECT_FALSE(isReleaseToken(".a", 64, "-.+"));
  EXPECT_FALSE(isReleaseToken("a_b", 64, "-.+"));
  EXPECT_FALSE(isReleaseToken("a\xc3\xa9", 64, "-.+"));
  // The length is given because a plain literal would end at the zero byte and pass as "a".
  EXPECT_FALSE(isReleaseToken(std::string_view("a\0b", 3), 64, "-.+"));
}

TEST(Sha256Hex, DecodesEitherCaseOnly) {
  std::uint8_t digest[32];
  ASSERT_TRUE(decodeSha256Hex(kDigestHex, digest));
  EXPECT_EQ(digest[0], 0x9f);
  EXPECT_EQ(digest[31], 0x08);
  EXPECT_TRUE(decodeSha256Hex("ABCDEFabcdef0123456789ABCDEFabcdef0123456789ABCDEFabcdef01234567", digest));
  EXPECT_EQ(digest[0], 0xab);
  EXPECT_FALSE(decodeSha256Hex(std::string(63, 'a'), digest));
  EXPECT_FALSE(decodeSha256Hex(std::string(65, 'a'), digest));
  // This text and the next are 64 characters long, so they are refused for a character and not for
  // the length.
  EXPECT_FALSE(decodeSha256Hex(std::string(63, 'a') + " ", digest));
  EXPECT_FALSE(decodeSha256Hex("0x" + std::string(62, 'a'), digest));
}

TEST(SignedReleaseText, IsRefusedWhenItPassesTheBuffer) {
  ReleaseManifest manifest;
  manifest.app = "vell-browser";
  std::string longName(1000, 'a');
  manifest.publishedAt = longName;
  char text[kSignedReleaseTextCapacity];
  // A text that does not fit gives an error and not a shortened text, which would be checked
  // against the wrong bytes.
  EXPECT_EQ(buildSignedReleaseText(text, manifest, kEmptyNotesDigest).error(), Error::NoSpaceLeft);
  manifest.publishedAt = "x";
  auto length = buildSignedReleaseText(text, manifest, kEmptyNotesDigest);
  ASSERT_TRUE(length.ok());
  // The two lines take 18 and 17 characters with their newlines, 35 together. Fields left unset do
  // not stop the text from being built.
  EXPECT_EQ(std::string(text, *length).substr(0, 35), "dristo-release-v1\napp=vell-browser\n");
}

}  // namespace
}  // namespace vell
