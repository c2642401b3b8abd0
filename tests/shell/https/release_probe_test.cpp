// The release probe end to end: the real program started with
// `--dristo-probe`, its check answered by the release fixture and signed with
// this build tree's release key, its result line and exit code.
#include <windows.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "tests/shell/program_runner.h"
#include "tests/shell/shell_test_support.h"

namespace vell {
namespace {

using testing::exists;
using testing::ProgramRun;
using testing::readFile;
using testing::TemporaryFolder;
using testing::widen;

const std::wstring kFixtureState = widen(VELL_RELEASE_FIXTURE_STATE);
const std::wstring kMaterial = widen(VELL_RELEASE_TEST_MATERIAL);

// Strips line ends from the back only, so "key\r\n" becomes "key". Spaces and inner line breaks
// stay, and a text of nothing but line ends becomes empty.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The fixture's answer to the check: a manifest for release 204 of
// `package`, signed with the build tree's secret key.
std::string signedAnswer(const std::string& package, bool tamperSignature, bool wrongDigest) {
  std::string secretText, keyId;
  EXPECT_TRUE(readFile(kMaterial + L"\\release-secret.b64", secretText));
  EXPECT_TRUE(readFile(kMaterial + L"\\release-key-id", keyId));
  secretText = trimmed(secretText);
  keyId = trimmed(keyId);
  unsigned char secretKey[64];
  std::size_t secretLength = 0;
  EXPECT_EQ(sodium_base642bin(secretKey, sizeof secretKey, secretText.data(), secretText.size(), nullptr,
                              &secretLength, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  unsigned char digest[32];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(package.data()), package.size());
  // The bit is flipped before the signed text and the JSON are built, so both carry the same wrong
  // digest and the signature still holds. Only the comparison with the downloaded bytes can fail.
  if (wrongDigest) digest[0] ^= 1;
  char digestHex[65];
  sodium_bin2hex(digestHex, sizeof digestHex, digest, 32);
  const std::string size = std::to_string(package.size());
  // These lines repeat the values of the JSON manifest below, so a value changed in one place must
  // be changed in the other or the signature no longer covers what is sent. notesSha256 stands
  // only here, keyId only in the JSON.
  const std::string signedText = std::string("dristo-release-v1\napp=vell-browser\nplatform=win-x64-portable\n") +
                                 "channel=preview\nversionCode=204\nversionName=2.0.4\n" +
                                 "file=VellBrowser-2.0.4.zip\nsize=" + size + "\nsha256=" + digestHex +
                                 "\nminVersionCode=1\npublishedAt=2026-12-01T10:00:00Z\nnotesSha256=" +
                                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n";
  unsigned char signature[64];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(signedText.data()),
                       signedText.size(), secretKey);
  // The key is wiped from the stack as soon as the signature exists; nothing below needs it.
  sodium_memzero(secretKey, sizeof secretKey);
  // Flipped after signing, so the manifest and its digest stay correct and the signature alone is
  // bad.
  if (tamperSignature) signature[40] ^= 1;
  // 64 bytes make 22 groups of four base64 characters, 88 with padding, plus the terminating zero.
  char signatureBase64[89];
  sodium_bin2base64(signatureBase64, sizeof signatureBase64, signature, 64, sodium_base64_VARIANT_ORIGINAL);
  // The first line is the status and the rest is the body, the same form as the bare "404\n" and
  // "500\n" the tests script.
  return std::string("200\n{\"manifest\":{\"app\":\"vell-browser\",\"platform\":\"win-x64-portable\",") +
         "\"channel\":\"preview\",\"versionCode\":204,\"versionName\":\"2.0.4\",\"file\":\"VellBrowser-2.0.4.zip\"," +
         "\"size\":" + size + ",\"sha256\":\"" + digestHex + "\",\"minVersionCode\":1," +
         "\"publishedAt\":\"2026-12-01T10:00:00Z\",\"keyId\":\"" + keyId + "\",\"signature\":\"" +
         signatureBase64 + "\"}}";
}

class ReleaseProbeTest : public ::testing::Test {
 protected:
  // sodium_init returns 1 when the library is already initialised, as happens from the second test
  // in one process on, so anything but a negative value passes.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }

  void script(const wchar_t* name, const std::string& bytes) {
    ASSERT_TRUE(testing::writeFile(kFixtureState + L"\\" + name, bytes));
  }

  // Runs the probe for version 203 of the portable build in a profile; its
  // report and exit code.
  void probe(const TemporaryFolder& folder, std::string& report, DWORD& exitCode) {
    ProgramRun run;
    ASSERT_TRUE(run.start({L"--dristo-probe", folder.join(L"probe.txt"), L"portable", L"203"},
                          {{L"VELL_BROWSER_PROFILE_DIR", folder.path()}}));
    ASSERT_TRUE(run.waitForExit(exitCode, 60000));
    readFile(folder.join(L"probe.txt"), report);
  }
  void probe(std::string& report, DWORD& exitCode) { probe(profile, report, exitCode); }

  // The download lands under this fixed name, not under the manifest's file name,
  // VellBrowser-2.0.4.zip.
  static std::wstring package(const TemporaryFolder& folder) {
    return folder.join(L"updates") + L"\\VellBrowser-Portable-win-x64.zip";
  }
  std::wstring package() const { return package(profile); }

  TemporaryFolder profile;
  std::string report;
  // 99 is neither of the expected codes 0 and 1, so a run that never sets it cannot pass.
  DWORD exitCode = 99;
  const std::string packageBytes = std::string(3000, 'p') + "end";
};

TEST_F(ReleaseProbeTest, ASignedNewerReleaseIsDownloadedAndReportedReady) {
  // Both fixture files must be in place before the probe starts, since the program asks for them
  // while it runs.
  script(L"package", packageBytes);
  script(L"check-answer", signedAnswer(packageBytes, false, false));
  probe(report, exitCode);
  EXPECT_EQ(report, "ready win-x64-portable 204 VellBrowser-2.0.4.zip\n");
  EXPECT_EQ(exitCode, 0u);
  std::string landed;
  ASSERT_TRUE(readFile(package(), landed));
  EXPECT_EQ(landed, packageBytes);
}

TEST_F(ReleaseProbeTest, NoReleaseLeavesTheBuildCurrent) {
  // A status with no manifest: having no release is a normal result, so the exit code is 0, unlike
  // the failures below.
  script(L"check-answer", "404\n");
  probe(report, exitCode);
  EXPECT_EQ(report, "current win-x64-portable\n");
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(ReleaseProbeTest, FailuresAreReportedAndWriteNoSession) {
  struct Case {
    const char* why;
    bool tamper;
    bool wrongDigest;
    const char* status;  // a scripted status instead of the signed answer
    const char* line;
  };
  // The three cases stop at different stages: a bad signature is rejected, a wrong digest passes
  // the signature and fails on the download, and a 500 leaves no manifest to judge.
  const Case cases[] = {
      {"tampered signature", true, false, nullptr, "rejected win-x64-portable\n"},
      {"wrong digest", false, true, nullptr, "download_failed win-x64-portable\n"},
      {"server error", false, false, "500\n", "unavailable win-x64-portable\n"},
  };
  script(L"package", packageBytes);
  for (const Case& c : cases) {
    // A folder for each case, so a file left by one case cannot disturb the next one's checks that
    // nothing was written.
    TemporaryFolder own;
    script(L"check-answer", c.status ? std::string(c.status) : signedAnswer(packageBytes, c.tamper, c.wrongDigest));
    probe(own, report, exitCode);
    EXPECT_EQ(report, c.line) << c.why;
    EXPECT_EQ(exitCode, 1u) << c.why;
    EXPECT_FALSE(exists(package(own))) << c.why;
    EXPECT_FALSE(exists(own.join(L"last-session.json"))) << c.why;
  }
}

}  // namespace
}  // namespace vell
