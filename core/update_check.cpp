/*
 * Finds out whether a newer signed release exists, fetches its package and publishes the outcome.
 * checkForUpdate builds the request path, and judgeAnswer fetches the answer, parses it and turns
 * it into a verdict; only Ready leads on to the download. A manifest passes its field rules, then
 * the digest and signature checks, and only then is its version compared. The outcome reaches
 * readers through the atomic state in UpdateCheck, which is stored last.
 */
#include "core/update_check.h"

#include <cstdio>
#include <cstring>

#include "common/json.h"
#include "common/text.h"

namespace vell {
namespace {

constexpr std::string_view kApplicationId = "vell-browser";
constexpr std::string_view kChannel = "preview";
// First line of the signed bytes. The signer has to write the same text, so changing it makes
// existing signatures fail.
constexpr std::string_view kSignedTextHeader = "dristo-release-v1";
// The tree of a 65,535-byte answer fits with room to spare; a hostile one
// that does not is rejected like any other malformed answer.
constexpr std::size_t kCheckArenaLimit = 4u << 20;

// Appends to a fixed buffer; the first overflow sticks.
class TextAppender {
 public:
  TextAppender(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  TextAppender& put(std::string_view text) {
    // length_ never exceeds capacity_, so the subtraction cannot wrap, whereas adding the two
    // sizes could. A piece that does not fit is left out whole: with 3 bytes free, "abcd" writes
    // nothing, and later pieces are refused even if they would fit.
    if (overflow_ || text.size() > capacity_ - length_) {
      overflow_ = true;
      return *this;
    }
    // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
    if (!text.empty()) std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    return *this;
  }
  TextAppender& put(std::uint64_t number) {
    // The largest 64-bit number has 20 digits, so the buffer also holds the terminator.
    char digits[24];
    const int written = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(number));
    return put(std::string_view(digits, static_cast<std::size_t>(written)));
  }
  TextAppender& line(std::string_view name, std::string_view value) { return put(name).put("=").put(value).put("\n"); }
  TextAppender& line(std::string_view name, std::uint64_t value) { return put(name).put("=").put(value).put("\n"); }
  bool overflow() const { return overflow_; }
  std::size_t length() const { return length_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflow_ = false;
};

// A path with its terminator in kReleasePathCapacity bytes.
bool finishPath(TextAppender& path) {
  // The length is given because a bare "\0" literal would become an empty view and add nothing. As
  // overflow sticks, the one test below covers all the pieces put before it.
  path.put(std::string_view("\0", 1));
  return !path.overflow();
}

bool buildCheckPath(const UpdateBuild& build, char (&path)[kReleasePathCapacity]) {
  TextAppender text(path, sizeof path);
  text.put("/v1/apps/").put(kApplicationId).put("/check?platform=").put(releasePlatformWord(build.portable));
  text.put("&channel=").put(kChannel).put("&versionCode=").put(build.versionCode);
  return finishPath(text);
}

bool buildPackagePath(bool portable, std::uint64_t versionCode, char (&path)[kReleasePathCapacity]) {
  TextAppender text(path, sizeof path);
  text.put("/v1/apps/").put(kApplicationId).put("/").put(releasePlatformWord(portable));
  text.put("/releases/").put(versionCode).put("/download");
  return finishPath(text);
}

bool endsWith(std::string_view text, std::string_view ending) {
  // The size test guards the subtraction, which would wrap for a text shorter than the ending.
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

Status readManifest(const json::Value& value, ReleaseManifest& manifest) {
  // Only the notes may be absent or null. This step checks the shape of the fields;
  // releaseManifestFollowsRules judges their values.
  return json::readObject(value,
                          {
                              json::text("app", manifest.app),
                              json::text("platform", manifest.platform),
                              json::text("channel", manifest.channel),
                              json::integer("versionCode", manifest.versionCode),
                              json::text("versionName", manifest.versionName),
                              json::text("file", manifest.file),
                              json::integer("size", manifest.size),
                              json::text("sha256", manifest.sha256),
                              json::integer("minVersionCode", manifest.minVersionCode),
                              json::text("publishedAt", manifest.publishedAt),
                              json::text("notes", manifest.notes).optional().nullable().allowNul(),
                              json::text("keyId", manifest.keyId),
                              json::text("signature", manifest.signature),
                          },
                          json::Unknown::Ignore);
}

// The notes' digest as 64 lower-case hex digits.
bool notesDigestHex(std::string_view notes, char (&hex)[65]) {
  auto digest = sha256(notes);
  if (!digest) return false;
  hexLower(*digest, hex);
  return true;
}

// Steps 7 to 11: the manifest's digest decodes and its signature holds under
// the built-in key.
bool manifestSignatureHolds(const ReleaseManifest& manifest, const ReleaseKey& key) {
  char notesHex[65];
  if (!notesDigestHex(manifest.notes, notesHex)) return false;
  char signedText[kSignedReleaseTextCapacity];
  // The notes enter the signed text only as a digest, so line breaks in them cannot form extra
  // name=value lines. The length 64 leaves out the terminator of notesHex.
  auto length = buildSignedReleaseText(signedText, manifest, std::string_view(notesHex, 64));
  if (!length) return false;
  std::uint8_t publicKey[32];
  std::uint8_t signature[64];
  if (!base64DecodeExact(key.publicKeyBase64, publicKey, sizeof publicKey)) return false;
  if (!base64DecodeExact(manifest.signature, signature, sizeof signature)) return false;
  if (!isValidEd25519PublicKey(publicKey)) return false;
  return verifyEd25519(signature, std::string_view(signedText, *length), publicKey);
}

void finish(UpdateCheck& check, UpdateState state) {
  // Release order pairs with an acquire load: a reader that sees Ready that way also sees what was
  // written to the check before it.
  check.state.store(static_cast<std::uint8_t>(state), std::memory_order_release);
}

// Steps 2 to 12: the answer's verdict, and for a newer release its record.
UpdateState judgeAnswer(const UpdateBuild& build, const ReleaseKey& key, UpdateTransport& transport,
                        const char* checkPath, PendingUpdate& release) {
  // Holds the raw answer and everything parsed from it, and ends with this function. That is why
  // the fields needed later are copied into release.
  Arena arena(kCheckArenaLimit);
  char* answer = arena.allocateArray<char>(kUpdateAnswerCapacity);
  if (answer == nullptr) return UpdateState::Unavailable;
  std::uint64_t length = 0;
  const int status = transport.fetchReleaseDocument(checkPath, answer, kUpdateAnswerCapacity, length);
  // A 404 is a normal reply meaning that no release is on offer, like a missing manifest below;
  // other failures count as Unavailable.
  if (status == 404) return UpdateState::Current;
  // An answer that fills the buffer cannot be told from one that was cut off, so it is not parsed.
  if (status != 200 || length >= kUpdateAnswerCapacity) return UpdateState::Unavailable;

  auto parsed = parseUpdateAnswer(std::string_view(answer, length), arena);
  if (!parsed) return UpdateState::Rejected;
  const ReleaseManifest* manifest = *parsed;
  if (manifest == nullptr) return UpdateState::Current;
  // Must come before the signature: the token rules and fixed words keep line breaks out of the
  // text fields, so in the signed text each value stays on its own line.
  if (!releaseManifestFollowsRules(*manifest, build.portable, key.keyId)) return UpdateState::Rejected;
  if (!decodeSha256Hex(manifest->sha256, release.sha256)) return UpdateState::Rejected;
  if (!manifestSignatureHolds(*manifest, key)) return UpdateState::Rejected;
  // Compared only after the signature holds, so a badly signed manifest is Rejected even when it
  // names an old version. Build 42 is Current when offered 42 and goes on when offered 43.
  if (build.versionCode >= manifest->versionCode) return UpdateState::Current;

  release.versionCode = manifest->versionCode;
  release.size = manifest->size;
  // A name that cannot be stored in its field rejects the release.
  if (!copyToField(release.versionName, sizeof release.versionName, manifest->versionName) ||
      !copyToField(release.file, sizeof release.file, manifest->file)) {
    return UpdateState::Rejected;
  }
  return UpdateState::Ready;
}

}  // namespace

std::string_view releasePlatformWord(bool portable) { return portable ? "win-x64-portable" : "win-x64-installer"; }

bool isReleaseToken(std::string_view text, std::size_t maxLength, std::string_view extras) {
  if (text.empty() || text.size() > maxLength) return false;
  auto isAlnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The first character may not be one of the extras: with "-.+", "1.2.0-beta" passes and ".2"
  // does not.
  if (!isAlnum(text[0])) return false;
  for (char c : text) {
    if (!isAlnum(c) && extras.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool decodeSha256Hex(std::string_view text, std::uint8_t (&out)[32]) {
  if (text.size() != 64) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Decoded into a local array first, so out stays untouched when a later digit turns out to be
  // wrong.
  std::uint8_t bytes[32];
  for (std::size_t i = 0; i < 32; ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // For "a4" the nibbles are 10 and 4, giving 10 * 16 + 4 = 164.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  std::memcpy(out, bytes, sizeof bytes);
  return true;
}

Result<std::size_t> buildSignedReleaseText(char (&out)[kSignedReleaseTextCapacity], const ReleaseManifest& manifest,
                                           std::string_view notesSha256Hex) {
  // The order of the lines and each byte in them belong to what is signed, so a field moved,
  // renamed or formatted differently breaks verification. A versionCode of 42 becomes the line
  // `versionCode=42` with a line feed after it.
  TextAppender text(out, sizeof out);
  text.put(kSignedTextHeader).put("\n");
  text.line("app", manifest.app).line("platform", manifest.platform).line("channel", manifest.channel);
  text.line("versionCode", manifest.versionCode).line("versionName", manifest.versionName);
  text.line("file", manifest.file).line("size", manifest.size).line("sha256", manifest.sha256);
  text.line("minVersionCode", manifest.minVersionCode).line("publishedAt", manifest.publishedAt);
  text.line("notesSha256", notesSha256Hex);
  if (text.overflow()) return fail(Error::NoSpaceLeft);
  return text.length();
}

Result<const ReleaseManifest*> parseUpdateAnswer(std::string_view text, Arena& arena) {
  auto tree = json::parse(text, arena);
  if (!tree || !(*tree)->isObject()) return fail(Error::InvalidResponse);
  const json::Value* manifestValue = (*tree)->find("manifest");
  // A null pointer inside a successful result means a well-formed answer with no release. Callers
  // must test for it separately from failure.
  if (manifestValue == nullptr || manifestValue->isNull()) return static_cast<const ReleaseManifest*>(nullptr);
  if (!manifestValue->isObject()) return fail(Error::InvalidResponse);
  // The manifest lives in the caller's arena, so the returned pointer is valid only as long as
  // that arena.
  ReleaseManifest* manifest = arena.make<ReleaseManifest>();
  if (manifest == nullptr || !readManifest(*manifestValue, *manifest)) return fail(Error::InvalidResponse);
  return static_cast<const ReleaseManifest*>(manifest);
}

bool releaseManifestFollowsRules(const ReleaseManifest& manifest, bool portable, std::string_view keyId) {
  if (manifest.app != kApplicationId || manifest.platform != releasePlatformWord(portable) ||
      manifest.channel != kChannel) {
    return false;
  }
  // A build without a key id accepts no manifest, not even one whose own keyId is empty as well.
  if (keyId.empty() || manifest.keyId != keyId) return false;
  if (manifest.size < 1 || manifest.size > kMaxUpdatePackageSize) return false;
  // A release may not demand more than itself: version 42 with a minimum of 40 passes, with a
  // minimum of 43 it fails.
  if (manifest.versionCode < manifest.minVersionCode) return false;
  // Only the length is tested here; decodeSha256Hex finds wrong digits later.
  if (manifest.sha256.size() != 64) return false;
  return isReleaseToken(manifest.versionName, 64, "-.+") && isReleaseToken(manifest.file, 128, "-._") &&
         endsWith(manifest.file, portable ? ".zip" : ".exe") && isReleaseToken(manifest.publishedAt, 48, "-:.+");
}

void checkForUpdate(const UpdateBuild& build, const ReleaseKey& key, UpdateTransport& transport,
                    UpdateCheck& check) {
  char checkPath[kReleasePathCapacity];
  // A path that does not fit ends the check before any request is sent.
  if (!buildCheckPath(build, checkPath)) return finish(check, UpdateState::Rejected);
  PendingUpdate release;
  const UpdateState verdict = judgeAnswer(build, key, transport, checkPath, release);
  if (verdict != UpdateState::Ready) return finish(check, verdict);

  char packagePath[kReleasePathCapacity];
  if (!buildPackagePath(build.portable, release.versionCode, packagePath)) return finish(check, UpdateState::Rejected);
  Sha256Digest digest;
  std::memcpy(digest.data(), release.sha256, digest.size());
  // The size and digest handed over come from the signed manifest, which ties the expected package
  // to the signature.
  if (!transport.downloadUpdatePackage(packagePath, build.portable, release.size, digest)) {
    return finish(check, UpdateState::DownloadFailed);
  }
  // The record has to be complete before the state is stored; in the other order a reader could
  // see Ready with a half-written release.
  check.pending = release;
  finish(check, UpdateState::Ready);
}

}  // namespace vell
