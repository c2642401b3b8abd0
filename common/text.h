// Fixed-capacity texts. Text lives in inline buffers of limit plus one byte;
// a text that does not fit is refused, never cut silently.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vell {

// The text of a NUL-padded (or NUL-terminated) field: up to the first NUL,
// never past the field's size.
inline std::string_view fieldText(const char* field, std::size_t fieldSize) {
  const void* nul = std::memchr(field, '\0', fieldSize);
  return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : fieldSize};
}
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) { return fieldText(field, N); }

// A NUL-terminated text as a view; a null pointer is the empty text.
inline std::string_view cStringView(const char* text) { return text == nullptr ? std::string_view{} : text; }

// True when `text` contains a NUL byte (an empty view may have no data pointer).
inline bool holdsNul(std::string_view text) {
  return !text.empty() && std::memchr(text.data(), '\0', text.size()) != nullptr;
}

// Copies `text` into a field of `capacity` bytes with a terminating NUL.
// False (field left empty) when the text needs more than capacity - 1 bytes or holds a NUL.
bool copyToField(char* field, std::size_t capacity, std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The length of the longest prefix of `text` that is at most `maxBytes` long
// and ends on a UTF-8 character boundary (for cutting long texts).
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes);

char asciiLower(char c);
bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b);
bool asciiStartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// A NUL-terminated text in a fixed inline buffer of `Limit` bytes plus one.
template <std::size_t Limit>
class FixedText {
 public:
  static constexpr std::size_t kLimit = Limit;

  FixedText() { bytes_[0] = '\0'; }

  // False (and the text left unchanged) when `text` is longer than the limit or holds a NUL.
  bool assign(std::string_view text) {
    if (text.size() > Limit || holdsNul(text)) return false;
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    size_ = text.size();
    bytes_[size_] = '\0';
    return true;
  }
  // False (and the text left unchanged) when the result would pass the limit.
  bool append(std::string_view text) {
    if (text.size() > Limit - size_ || holdsNul(text)) return false;
    if (!text.empty()) std::memcpy(bytes_ + size_, text.data(), text.size());
    size_ += text.size();
    bytes_[size_] = '\0';
    return true;
  }
  void clear() { size_ = 0; bytes_[0] = '\0'; }

  const char* c_str() const { return bytes_; }
  std::string_view view() const { return {bytes_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::size_t size_ = 0;
  char bytes_[Limit + 1];
};

}  // namespace vell
