// The update check: asks the release server whether a newer build exists for
// this build's platform and channel, trusts an answer only when its release
// manifest carries a valid Ed25519 signature over the canonical text of its
// fields, downloads and verifies the package of a newer release, and leaves
// one result for the user-interface thread.
//
// `checkForUpdate` runs on the update thread; everything it needs of Windows
// comes through `UpdateTransport` (WinHTTP in the program, a fake in tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/arena.h"
#include "common/crypto.h"
#include "common/result.h"

namespace vell {

enum class UpdateState : std::uint8_t {
  Idle = 0,
  Checking = 1,
  Current = 2,
  Ready = 3,           // package downloaded and verified
  Unavailable = 4,
  Rejected = 5,
  DownloadFailed = 6,
};

struct PendingUpdate {
  std::uint64_t versionCode = 0;
  std::uint64_t size = 0;
  char versionName[66] = {};  // at most 64 bytes, terminated
  char file[130] = {};        // at most 128 bytes, terminated
  std::uint8_t sha256[32] = {};
};

// The update thread's hand-over. The check writes `pending` first and `state`
// last (release); the user-interface thread reads `state` (acquire) and, on
// Ready, copies `pending` before it starts another check.
struct UpdateCheck {
  std::atomic<std::uint8_t> state{static_cast<std::uint8_t>(UpdateState::Idle)};
  PendingUpdate pending;
};

inline UpdateState loadUpdateState(const UpdateCheck& check) {
  return static_cast<UpdateState>(check.state.load(std::memory_order_acquire));
}

// What the running build is; fixed after start-up.
struct UpdateBuild {
  bool portable = false;  // release mode portable; installer otherwise
  std::uint64_t versionCode = 0;
};

// The release-signing key: 44 characters of padded base64 of the 32-byte
// Ed25519 public key, and its 16 lower-case hex digit id. Both are empty in
// a build without a release key, which then rejects every manifest.
struct ReleaseKey {
  std::string_view publicKeyBase64;
  std::string_view keyId;
};
// The key this build was configured with (the one place that reads it).
ReleaseKey builtInReleaseKey();

// The release server, as the check sees it.
class UpdateTransport {
 public:
  // HTTP status of a GET of `path` (200 only with the whole body read into
  // `buffer`, strictly shorter than `capacity`); 0 on any failure.
  virtual int fetchReleaseDocument(const char* path, char* buffer, std::size_t capacity,
                                   std::uint64_t& length) = 0;
  // True when the package at `path` is in the updates folder with this size
  // and digest.
  virtual bool downloadUpdatePackage(const char* path, bool portable, std::uint64_t size,
                                     const Sha256Digest& sha256) = 0;

 protected:
  ~UpdateTransport() = default;
};

inline constexpr std::size_t kUpdateAnswerCapacity = 65536;
inline constexpr std::uint64_t kMaxUpdatePackageSize = 64ull << 20;
inline constexpr std::size_t kSignedReleaseTextCapacity = 1024;
inline constexpr std::size_t kReleasePathCapacity = 256;

// The check, start to end: writes exactly one of Current .. DownloadFailed
// into `check.state` as its last action.
void checkForUpdate(const UpdateBuild& build, const ReleaseKey& key, UpdateTransport& transport,
                    UpdateCheck& check);

// The release manifest's members as received (texts live in the parse's arena).
struct ReleaseManifest {
  std::string_view app, platform, channel, versionName, file, sha256, publishedAt, notes, keyId, signature;
  std::uint64_t versionCode = 0, size = 0, minVersionCode = 0;
};

// Parses a check answer. Null (no manifest) or the manifest; InvalidResponse
// for any fault of shape: invalid JSON, a top level that is not an object, a
// "manifest" neither null nor an object, a missing required member, a member
// of the wrong type, a repeated member, text after the object.
Result<const ReleaseManifest*> parseUpdateAnswer(std::string_view text, Arena& arena);

// True when the manifest may be signature-checked: it names this application,
// platform and channel, carries this key id, and every field is in range.
bool releaseManifestFollowsRules(const ReleaseManifest& manifest, bool portable, std::string_view keyId);

// 1 to `maxLength` characters, the first an ASCII letter or digit, every
// other one a letter, a digit or one of `extras`.
bool isReleaseToken(std::string_view text, std::size_t maxLength, std::string_view extras);

// Exactly 64 hex digits, either case, into 32 bytes.
bool decodeSha256Hex(std::string_view text, std::uint8_t (&out)[32]);

// The canonical signed text of a manifest into `out`; its length, or
// NoSpaceLeft when it would pass the buffer.
Result<std::size_t> buildSignedReleaseText(char (&out)[kSignedReleaseTextCapacity], const ReleaseManifest& manifest,
                                           std::string_view notesSha256Hex);

// "win-x64-portable" or "win-x64-installer".
std::string_view releasePlatformWord(bool portable);

}  // namespace vell
