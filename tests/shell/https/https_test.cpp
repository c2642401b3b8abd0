// HTTPS transfers and the update package against the release fixture: TLS on
// 127.0.0.1:443 with the build tree's test certificate, its paths scripted
// (see tests/release/release_fixture.py), every request logged.
#include <windows.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "common/crypto.h"
#include "core/update_check.h"
#include "shell/https.h"
#include "shell/shell_state.h"
#include "shell/update_starter.h"
#include "shell/update_thread.h"
#include "tests/shell/shell_test_support.h"

namespace vell {
namespace {

using testing::exists;
using testing::TemporaryFolder;
using testing::widen;

// Runs fetches, the catalog hand-over, package downloads and the update check against a local
// server, judging them by results, by files in the updates folder and by the server's log. Test
// and server meet in one state folder: script() puts an answer there before the call, and
// requestsLogged() reads which paths were asked for. Nothing here empties that log, so tests
// compare it with a count taken just before the call. The profile folder is new for each test, so
// no package carries over from one to the next.
const std::wstring kFixtureState = widen(VELL_RELEASE_FIXTURE_STATE);
constexpr wchar_t kLoopback[] = L"127.0.0.1";

// Returns complete lines only: "/a\n/b" gives just "/a", so a line still being written is not
// counted as a request.
std::vector<std::string> requestsLogged() {
  std::string log;
  testing::readFile(kFixtureState + L"\\requests.log", log);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(log.substr(start, end - start));
  }
  return lines;
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but carries on.
void script(const wchar_t* name, const std::string& bytes) {
  ASSERT_TRUE(testing::writeFile(kFixtureState + L"\\" + name, bytes));
}

// The same size gives the same bytes. The i / 251 term keeps the pattern from repeating every 256
// bytes: byte 0 is 0 but byte 256 is 1, so a block written twice or in the wrong place shows up in
// a comparison.
std::string packageBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return bytes;
}

// The digest goes out through a parameter because ASSERT_TRUE needs a function returning void.
void digestOf(const std::string& bytes, std::uint8_t (&out)[32]) {
  auto digest = sha256(bytes);
  ASSERT_TRUE(digest.ok());
  for (int i = 0; i < 32; ++i) out[i] = (*digest)[i];
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so a build set up for another host sends no
    // requests from here.
    ASSERT_STREQ(releaseHostName(), "127.0.0.1") << "configure the build with scripts/release-test-material.sh";
    // The profile folder is process-wide state; setting it for each test also undoes the change
    // made by the linked-folder test.
    ASSERT_TRUE(shellState().profileDir.assign(profile.utf8()));
  }

  int fetch(const std::string& path, std::size_t capacity) {
    body.assign(capacity, '\0');
    // A value no test expects, so a fetch that fails without resetting the length is noticed.
    length = 99;
    return fetchToBuffer(kLoopback, path.c_str(), body.data(), capacity, length, tuning);
  }

  std::wstring updatesFile(const wchar_t* name) const { return profile.join(L"updates") + L"\\" + name; }

  TemporaryFolder profile;
  // The program's port and budgets unless a test changes them.
  HttpsTuning tuning;
  std::string body;
  std::uint64_t length = 0;
};

TEST_F(HttpsTest, ABodyMustBeWholeAndShorterThanTheBuffer) {
  // The two sizes sit on either side of the limit. One byte more gives 0 and an empty length, not
  // a shortened text with status 200.
  EXPECT_EQ(fetch("/bytes/32767", kCatalogCapacity), 200);
  EXPECT_EQ(length, 32767u);
  EXPECT_EQ(body.substr(0, 3), "vvv");
  EXPECT_EQ(fetch("/bytes/32768", kCatalogCapacity), 0);
  EXPECT_EQ(length, 0u);
  // An empty body is a success, so callers must tell failure by the returned 0 and not by the
  // length.
  EXPECT_EQ(fetch("/bytes/0", 16), 200);
  EXPECT_EQ(length, 0u);
  // Without a Content-Length the body ends with the connection.
  EXPECT_EQ(fetch("/chunked/2500", 4096), 200);
  EXPECT_EQ(length, 2500u);
  // Announced 1,000 bytes, sent 500: a cut transfer, not a short document.
  EXPECT_EQ(fetch("/cut/1000/500", 4096), 0);
  EXPECT_EQ(length, 0u);
}

TEST_F(HttpsTest, StatusesAreReportedAndRedirectsNeverFollowed) {
  // An error status is still an answer and is returned as it came; 0 is kept for transfers that
  // did not complete.
  EXPECT_EQ(fetch("/status/404", 64), 404);
  EXPECT_EQ(fetch("/status/500", 64), 500);
  const std::size_t before = requestsLogged().size();
  EXPECT_EQ(fetch("/redirect", 64), 302);
  const std::vector<std::string> logged = requestsLogged();
  // The log grows by exactly one line; following the redirect to this server would have added
  // another.
  ASSERT_EQ(logged.size(), before + 1);
  EXPECT_EQ(logged.back(), "/redirect");
}

TEST_F(HttpsTest, RequestsThatCannotBeMadeFail) {
  EXPECT_EQ(fetch("bytes/5", 64), 0) << "path without a leading slash";
  // The direct calls rely on the fetch above having sized body to 64 bytes.
  EXPECT_EQ(fetchToBuffer(L"", "/bytes/5", body.data(), body.size(), length, tuning), 0) << "empty host";
  // The certificate names 127.0.0.1 only.
  EXPECT_EQ(fetchToBuffer(L"localhost", "/bytes/5", body.data(), body.size(), length, tuning), 0) << "other name";
  tuning.port = 444;
  EXPECT_EQ(fetch("/bytes/5", 64), 0) << "nothing listening";
}

TEST_F(HttpsTest, AStalledBodyEndsAtItsBudget) {
  tuning.documentBudgetMs = 2000;
  // The budget runs from the response on: a whole small transfer measures
  // the connection's set-up, which a loaded machine can stretch.
  const std::uint64_t setUpStart = GetTickCount64();
  ASSERT_EQ(fetch("/bytes/1", 64), 200);
  const std::uint64_t setUp = GetTickCount64() - setUpStart;
  const std::uint64_t start = GetTickCount64();
  EXPECT_EQ(fetch("/stall/1000/100/20", 4096), 0);
  // The bound is the 2,000 ms budget, 1,000 ms of slack and the measured set-up: with a set-up of
  // 400 ms the fetch must end within 3,400 ms.
  EXPECT_LT(GetTickCount64() - start, 3000u + setUp);
}

TEST_F(HttpsTest, TheCatalogThreadHandsOverTextAndState) {
  const std::string catalog = "{\"plugins\":[]}";
  script(L"catalog.json", catalog);
  fetchMarketCatalog();
  // The state is read first, with acquire, and the text and length only after it says Ready.
  EXPECT_EQ(marketCatalog().state.load(std::memory_order_acquire), static_cast<std::uint8_t>(CatalogState::Ready));
  EXPECT_EQ(std::string(marketCatalog().text, marketCatalog().length.load()), catalog);
  // As long as the buffer itself, so it is refused for its size, and the earlier Ready gives way
  // to Failed.
  script(L"catalog.json", std::string(kCatalogCapacity, ' '));
  fetchMarketCatalog();
  EXPECT_EQ(marketCatalog().state.load(std::memory_order_acquire), static_cast<std::uint8_t>(CatalogState::Failed));
}

// The 204 is the version code of the release signed below; that test expects the check to arrive
// at this same path by itself.
constexpr char kPackagePath[] = "/v1/apps/vell-browser/win-x64-portable/releases/204/download";

TEST_F(HttpsTest, AVerifiedPackageLandsUnderItsFinalName) {
  const std::string package = packageBytes(200000);
  script(L"package", package);
  std::uint8_t digest[32];
  digestOf(package, digest);
  ASSERT_TRUE(downloadUpdatePackage(kPackagePath, 1, package.size(), digest));
  std::string landed;
  ASSERT_TRUE(testing::readFile(updatesFile(L"VellBrowser-Portable-win-x64.zip"), landed));
  EXPECT_EQ(landed, package);
  EXPECT_FALSE(exists(updatesFile(L"update.part")));
  // The lock file stays behind after a download, so its presence alone does not mean that one is
  // running.
  EXPECT_TRUE(exists(updatesFile(L"download.lock")));

  // Already there and verified: nothing is requested.
  const std::size_t before = requestsLogged().size();
  EXPECT_TRUE(downloadUpdatePackage(kPackagePath, 1, package.size(), digest));
  EXPECT_EQ(requestsLogged().size(), before);

  // A package changed after its download is not opened.
  digest[5] ^= 1;
  EXPECT_FALSE(openUpdatePackage(1, package.size(), digest));
  EXPECT_FALSE(openUpdatePackage(0, package.size(), digest));
}

TEST_F(HttpsTest, APackageThatDiffersFromItsManifestIsRemoved) {
  const std::string package = packageBytes(70000);
  script(L"package", package);
  std::uint8_t digest[32];
  // Size and digest both describe the package without its last byte, so they agree with each other
  // and the surplus byte is the only reason to refuse.
  digestOf(package.substr(0, package.size() - 1), digest);
  // One byte more than announced.
  EXPECT_FALSE(downloadUpdatePackage(kPackagePath, 1, package.size() - 1, digest));
  EXPECT_FALSE(exists(updatesFile(L"update.part")));
  EXPECT_FALSE(exists(updatesFile(L"VellBrowser-Portable-win-x64.zip")));
  // Right size, wrong digest.
  digest[0] ^= 1;
  EXPECT_FALSE(downloadUpdatePackage(kPackagePath, 1, package.size(), digest));
  EXPECT_FALSE(exists(updatesFile(L"update.part")));
  EXPECT_FALSE(exists(updatesFile(L"VellBrowser-Portable-win-x64.zip")));
}

TEST_F(HttpsTest, AHeldLockMeansAnotherDownloadIsRunning) {
  const std::string package = packageBytes(1000);
  script(L"package", package);
  std::uint8_t digest[32];
  digestOf(package, digest);
  wchar_t updates[2048];
  // OPEN_ALWAYS below creates the lock file but not its folder, which has to exist by then.
  ASSERT_TRUE(getUpdatesDir(updates));
  // Share mode 0 makes every other open of the file fail, even within this process; the open
  // handle is what stands for the other download.
  HANDLE lock = CreateFileW(updatesFile(L"download.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const std::size_t before = requestsLogged().size();
  EXPECT_FALSE(downloadUpdatePackage(kPackagePath, 1, package.size(), digest));
  EXPECT_EQ(requestsLogged().size(), before);
  CloseHandle(lock);
  EXPECT_TRUE(downloadUpdatePackage(kPackagePath, 1, package.size(), digest));
}

TEST_F(HttpsTest, AnUpdatesFolderThatIsALinkIsRefused) {
  ASSERT_TRUE(shellState().profileDir.assign(VELL_LINKED_UPDATES_PROFILE));
  wchar_t updates[2048];
  EXPECT_FALSE(getUpdatesDir(updates));
  // The contents do not matter: the folder is refused before anything is requested.
  std::uint8_t digest[32] = {};
  const std::size_t before = requestsLogged().size();
  EXPECT_FALSE(downloadUpdatePackage(kPackagePath, 1, 10, digest));
  EXPECT_EQ(requestsLogged().size(), before);
}

// The whole check over WinHTTP, signed with a key of the test's own.
TEST_F(HttpsTest, TheCheckDownloadsASignedNewerRelease) {
  // sodium_init() returns 1 when the library is already initialised, which is fine too; only a
  // negative value is a failure.
  ASSERT_GE(sodium_init(), 0);
  std::uint8_t publicKey[32], secretKey[64];
  crypto_sign_keypair(publicKey, secretKey);
  // 32 bytes make 44 Base64 characters plus the terminator. The signature's 64 bytes make 88 plus
  // one, and the hex digest 64 plus one.
  char publicKeyBase64[45];
  sodium_bin2base64(publicKeyBase64, sizeof publicKeyBase64, publicKey, 32, sodium_base64_VARIANT_ORIGINAL);
  const ReleaseKey key{publicKeyBase64, "00112233aabbccdd"};

  const std::string package = packageBytes(5000);
  script(L"package", package);
  char digestHex[65];
  hexLower(*sha256(package), digestHex);
  const std::string size = std::to_string(package.size());
  // The signature covers these exact bytes, so field order and line ends count. The answer carries
  // only the fields, not this text, so each value has to match its counterpart in the JSON below.
  const std::string signedText = std::string("dristo-release-v1\napp=vell-browser\nplatform=win-x64-portable\n") +
                                 "channel=preview\nversionCode=204\nversionName=2.0.4\nfile=VellBrowser-2.0.4.zip\n" +
                                 "size=" + size + "\nsha256=" + digestHex + "\nminVersionCode=1\n" +
                                 "publishedAt=2026-12-01\nnotesSha256=" +
                                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n";
  std::uint8_t signature[64];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(signedText.data()),
                       signedText.size(), secretKey);
  char signatureBase64[89];
  sodium_bin2base64(signatureBase64, sizeof signatureBase64, signature, 64, sodium_base64_VARIANT_ORIGINAL);
  // The script's first line is the status to answer with and the rest is the body; "404\n" further
  // down is a status alone.
  script(L"check-answer", std::string("200\n{\"manifest\":{\"app\":\"vell-browser\",\"platform\":\"win-x64-portable\",") +
                              "\"channel\":\"preview\",\"versionCode\":204,\"versionName\":\"2.0.4\"," +
                              "\"file\":\"VellBrowser-2.0.4.zip\",\"size\":" + size + ",\"sha256\":\"" + digestHex +
                              "\",\"minVersionCode\":1,\"publishedAt\":\"2026-12-01\",\"notes\":null," +
                              "\"keyId\":\"00112233aabbccdd\",\"signature\":\"" + signatureBase64 + "\"}}");

  UpdateCheck check;
  // Build 203 is one below the release's 204, which makes the release newer.
  checkForUpdate(UpdateBuild{true, 203}, key, winHttpUpdateTransport(), check);
  EXPECT_EQ(loadUpdateState(check), UpdateState::Ready);
  // The manifest's file name is kept in the result, while the package on disk has a fixed name.
  EXPECT_STREQ(check.pending.file, "VellBrowser-2.0.4.zip");
  EXPECT_TRUE(exists(updatesFile(L"VellBrowser-Portable-win-x64.zip")));
  const std::vector<std::string> logged = requestsLogged();
  // Must be fatal: with fewer than two lines the index below would wrap around.
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(logged[logged.size() - 2],
            "/v1/apps/vell-browser/check?platform=win-x64-portable&channel=preview&versionCode=203");
  EXPECT_EQ(logged.back(), kPackagePath);

  script(L"check-answer", "404\n");
  checkForUpdate(UpdateBuild{true, 203}, key, winHttpUpdateTransport(), check);
  EXPECT_EQ(loadUpdateState(check), UpdateState::Current);
}

TEST_F(HttpsTest, TheUpdateThreadWritesItsResult) {
  script(L"check-answer", "500\n");
  // Static, so that a thread still running after the deadline writes to memory that exists.
  static UpdateCheck check;
  // Set before the start, because the wait below ends as soon as the state is anything but
  // Checking.
  check.state.store(static_cast<std::uint8_t>(UpdateState::Checking), std::memory_order_release);
  ASSERT_TRUE(startUpdateCheckThread(UpdateBuild{true, 203}, check));
  const std::uint64_t deadline = GetTickCount64() + 20000;
  while (loadUpdateState(check) == UpdateState::Checking && GetTickCount64() < deadline) Sleep(20);
  EXPECT_EQ(loadUpdateState(check), UpdateState::Unavailable);

  // The same through the core's starter.
  static UpdateCheck viaStarter;
  viaStarter.state.store(static_cast<std::uint8_t>(UpdateState::Checking), std::memory_order_release);
  ASSERT_TRUE(windowsUpdateStarter().startUpdateCheck(UpdateBuild{false, 203}, viaStarter));
  while (loadUpdateState(viaStarter) == UpdateState::Checking && GetTickCount64() < deadline + 20000) Sleep(20);
  EXPECT_EQ(loadUpdateState(viaStarter), UpdateState::Unavailable);
  // No package was downloaded into this test's profile, so there is nothing to open.
  PendingUpdate missing;
  missing.size = 10;
  EXPECT_FALSE(windowsUpdateStarter().openUpdatePackage(missing, true));
}

}  // namespace
}  // namespace vell
