// Cost of judging the largest valid update answer (65,535 bytes: parse,
// rules, notes digest, signed text, Ed25519 verification), against the
// signature verification alone on its signed text. Prints both medians and
// their ratio. Build without sanitizers for meaningful times.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/update_check.h"

namespace {

using Clock = std::chrono::steady_clock;

// Must equal the keyId written into the manifest text in main.
constexpr char kKeyId[] = "0123456789abcdef";

class MemoryServer final : public vell::UpdateTransport {
 public:
  std::string answer;
  int fetchReleaseDocument(const char*, char* buffer, std::size_t capacity, std::uint64_t& length) override {
    // Demands a spare byte in the buffer and otherwise reports status 0 instead of 200. The
    // benchmark's answer is built to be exactly one byte below the capacity.
    if (answer.size() >= capacity) return 0;
    std::memcpy(buffer, answer.data(), answer.size());
    length = answer.size();
    return 200;
  }
  bool downloadUpdatePackage(const char*, bool, std::uint64_t, const vell::Sha256Digest&) override { return true; }
};

// Needs at least one run. The samples are sorted here, so the middle index is the median; with the
// 201 runs used below it is index 100, with 100 samples on either side.
template <typename Body>
double medianMicros(int runs, Body body) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  // libsodium returns 1 when it is already initialised, so only a negative value is a failure. It
  // must run before the key pair is made.
  if (sodium_init() < 0) return 1;
  unsigned char publicKey[32], secretKey[64];
  crypto_sign_keypair(publicKey, secretKey);
  // 32 bytes encode to 44 base64 characters, and the last place is for the NUL.
  char publicKeyBase64[45];
  sodium_bin2base64(publicKeyBase64, sizeof publicKeyBase64, publicKey, 32, sodium_base64_VARIANT_ORIGINAL);

  const std::string head =
      "{\"manifest\":{\"app\":\"vell-browser\",\"platform\":\"win-x64-portable\",\"channel\":\"preview\","
      "\"versionCode\":204,\"versionName\":\"2.0.4\",\"file\":\"VellBrowser-2.0.4.zip\",\"size\":1000,"
      "\"sha256\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\",\"minVersionCode\":1,"
      "\"publishedAt\":\"2026-12-01\",\"keyId\":\"0123456789abcdef\",\"notes\":\"";
  const std::string tailBeforeSignature = "\",\"signature\":\"";
  const std::string end = "\"}}";
  // The notes fill whatever the other parts leave, so that the answer comes to the capacity less
  // one. The 88 is the base64 length of a 64-byte signature.
  const std::size_t notesLength = vell::kUpdateAnswerCapacity - 1 - head.size() - tailBeforeSignature.size() - 88 - end.size();
  const std::string notes(notesLength, 'n');

  unsigned char notesDigest[32];
  crypto_hash_sha256(notesDigest, reinterpret_cast<const unsigned char*>(notes.data()), notes.size());
  char notesHex[65];
  sodium_bin2hex(notesHex, sizeof notesHex, notesDigest, 32);
  // The signature covers these lines, so each value must agree with the manifest above. The notes
  // enter only as their digest, which keeps this text short however long the notes are.
  const std::string signedText =
      std::string("dristo-release-v1\napp=vell-browser\nplatform=win-x64-portable\nchannel=preview\n") +
      "versionCode=204\nversionName=2.0.4\nfile=VellBrowser-2.0.4.zip\nsize=1000\n" +
      "sha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\nminVersionCode=1\n" +
      "publishedAt=2026-12-01\nnotesSha256=" + notesHex + "\n";
  unsigned char signature[64];
  // The length pointer may be null because a detached Ed25519 signature is always 64 bytes.
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(signedText.data()),
                       signedText.size(), secretKey);
  char signatureBase64[89];
  sodium_bin2base64(signatureBase64, sizeof signatureBase64, signature, 64, sodium_base64_VARIANT_ORIGINAL);

  MemoryServer server;
  server.answer = head + notes + tailBeforeSignature + signatureBase64 + end;
  const vell::ReleaseKey key{publicKeyBase64, kKeyId};
  vell::UpdateCheck check;
  // A trial before any timing: a rejected answer could end early and look fast. The build's number
  // 204 equals the manifest's versionCode, so a valid answer gives Current and not an offered
  // update.
  vell::checkForUpdate(vell::UpdateBuild{true, 204}, key, server, check);
  if (vell::loadUpdateState(check) != vell::UpdateState::Current || server.answer.size() != 65535) {
    std::fprintf(stderr, "update_check_bench: the answer was not judged valid\n");
    return 1;
  }

  constexpr int kRuns = 201;
  std::uint8_t signatureBytes[64], publicKeyBytes[32];
  std::memcpy(signatureBytes, signature, 64);
  std::memcpy(publicKeyBytes, publicKey, 32);
  // The floor: one verification over the short signed text, without parsing or hashing the notes.
  const double verifyOnly = medianMicros(kRuns, [&] {
    if (!vell::verifyEd25519(signatureBytes, signedText, publicKeyBytes)) std::abort();
  });
  // Each run fetches the answer anew from the server, so copying its 65,535 bytes is part of the
  // measured time.
  const double wholeCheck = medianMicros(kRuns, [&] {
    vell::checkForUpdate(vell::UpdateBuild{true, 204}, key, server, check);
  });
  std::printf("answer_bytes=%zu check_median_us=%.1f verify_only_median_us=%.1f ratio=%.2f\n", server.answer.size(),
              wholeCheck, verifyOnly, wholeCheck / verifyOnly);
  return 0;
}
