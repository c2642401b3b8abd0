// Request and confirmation texts of the inspector, built per call in a
// buffer sized for the worst case of their parts and released afterwards.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>

#include "common/function_ref.h"
#include "common/json.h"

namespace vell {

class RequestText {
 public:
  // Writes one JSON document into a buffer of `capacity` bytes; false when
  // it cannot be allocated or the document does not fit.
  bool buildJson(std::size_t capacity, FunctionRef<void(json::Writer&)> write) {
    if (!reserve(capacity)) return false;
    json::Writer writer(buffer_.get(), capacity_);
    write(writer);
    auto length = writer.finish();
    if (!length || *length >= capacity_) return false;
    length_ = *length;
    buffer_[length_] = '\0';
    return true;
  }

  bool reserve(std::size_t capacity) {
    buffer_.reset(new (std::nothrow) char[capacity]);
    capacity_ = buffer_ ? capacity : 0;
    length_ = 0;
    if (buffer_) buffer_[0] = '\0';
    return buffer_ != nullptr;
  }

  char* data() { return buffer_.get(); }
  std::size_t capacity() const { return capacity_; }
  std::size_t& length() { return length_; }
  std::string_view text() const { return {buffer_.get(), length_}; }

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
};

// Room that a text takes at most when written by writeJsonText.
constexpr std::size_t jsonTextRoom(std::size_t bytes) { return 6 * bytes + 2; }

}  // namespace vell
