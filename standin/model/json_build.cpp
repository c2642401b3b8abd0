/*
 * Runs the writing function against a buffer that doubles from 512 bytes whenever the writer
 * reports no space, so the function must bear being run several times; any other error gives "" at
 * once.
 */
#include "standin/model/json_build.h"

namespace vell::standin {

std::string buildJson(FunctionRef<void(json::Writer&)> write) {
  for (std::size_t capacity = 512; capacity <= (std::size_t{1} << 31); capacity *= 2) {
    std::string buffer(capacity, '\0');
    json::Writer writer(buffer.data(), buffer.size());
    write(writer);
    auto finished = writer.finish();
    if (finished) {
      buffer.resize(*finished);
      return buffer;
    }
    if (finished.error() != Error::NoSpaceLeft) return {};
  }
  return {};
}

}  // namespace vell::standin
