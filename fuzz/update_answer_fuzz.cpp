// The update check's answer reader, rules and signed text on arbitrary
// answers from the release server.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/defect.h"
#include "core/update_check.h"

namespace {

// Answers each fetch from memory with the fuzzer's bytes and status 200, so the whole check runs
// without a network.
class FuzzServer final : public vell::UpdateTransport {
 public:
  std::string_view answer;
  int fetchReleaseDocument(const char*, char* buffer, std::size_t capacity, std::uint64_t& length) override {
    // An answer that fills the buffer exactly is refused too. Status 0 is returned with the buffer
    // and length untouched.
    if (answer.size() >= capacity) return 0;
    std::memcpy(buffer, answer.data(), answer.size());
    length = answer.size();
    return 200;
  }
  bool downloadUpdatePackage(const char*, bool, std::uint64_t, const vell::Sha256Digest&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(4u << 20);
  auto manifest = vell::parseUpdateAnswer(text, arena);
  // Two cases are skipped: a failed parse, and a parse that succeeds but holds a null manifest.
  if (manifest && *manifest != nullptr) {
    for (bool portable : {true, false}) {
      (void)vell::releaseManifestFollowsRules(**manifest, portable, "0123456789abcdef");
    }
    char signedText[vell::kSignedReleaseTextCapacity];
    auto length = vell::buildSignedReleaseText(signedText, **manifest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    vell::check(!length || *length <= sizeof signedText, "signed text past its buffer");
  }

  // The second pass sends the same bytes through the complete check, where the answer arrives by
  // way of the transport. The view borrows the fuzzer's data, which outlives this call.
  FuzzServer server;
  server.answer = text;
  vell::UpdateCheck check;
  const vell::ReleaseKey key{"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", "0123456789abcdef"};
  vell::checkForUpdate(vell::UpdateBuild{true, 203}, key, server, check);
  const auto state = vell::loadUpdateState(check);
  // The range test depends on the order of the enumerators, so a new state's place in the enum
  // decides whether it counts as a result.
  vell::check(state >= vell::UpdateState::Current && state <= vell::UpdateState::DownloadFailed, "check ended without a result");
  vell::check(state != vell::UpdateState::Ready, "an unsigned answer was trusted");
  return 0;
}
