// The release server as the update check sees it, answering from memory and
// recording what was asked of it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/update_check.h"

namespace vell {

class FakeReleaseServer final : public UpdateTransport {
 public:
  struct Download {
    std::string path;
    bool portable;
    std::uint64_t size;
    Sha256Digest sha256;
  };

  int fetchReleaseDocument(const char* path, char* buffer, std::size_t capacity, std::uint64_t& length) override {
    checkPath = path;
    length = 0;
    if (status != 200) return status;
    // As over the wire: a body must be strictly shorter than the buffer.
    if (answer.size() >= capacity) return 0;
    std::memcpy(buffer, answer.data(), answer.size());
    length = answer.size();
    return 200;
  }

  bool downloadUpdatePackage(const char* path, bool portable, std::uint64_t size, const Sha256Digest& sha256) override {
    downloads.push_back(Download{path, portable, size, sha256});
    return downloadSucceeds;
  }

  int status = 200;
  std::string answer;
  bool downloadSucceeds = true;
  std::string checkPath;
  std::vector<Download> downloads;
};

}  // namespace vell
