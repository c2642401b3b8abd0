/*
 * Splits one command line into a verb and words in a single pass, then answers lookups from them.
 * The results are views into the caller's text, which must outlive them. Parsing again replaces
 * them.
 */
#include "standin/model/control_line.h"

namespace vell::standin {

bool ControlLine::parse(std::string_view line) {
  line_ = {};
  verb_ = {};
  words_.clear();
  // Must come before the control character check, which would reject the CR of a CRLF ending.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.size() > kMaxControlLine) return false;
  for (char c : line) {
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative where char is signed.
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  line_ = line;
  std::size_t i = 0;
  bool first = true;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i == start) break;
    if (first) {
      verb_ = line.substr(start, i - start);
      first = false;
    } else {
      // In "send 3 hello  there", "hello" is word 1 at offset 7, so restFrom(1) keeps both spaces.
      words_.push_back({line.substr(start, i - start), start});
    }
  }
  return !verb_.empty();
}

std::string_view ControlLine::restFrom(std::size_t index) const {
  if (index >= words_.size()) return {};
  return line_.substr(words_[index].offset);
}

std::optional<std::string_view> ControlLine::option(std::string_view key) const {
  for (const Word& word : words_) {
    // "key=" gives an empty value, not nullopt.
    if (word.text.size() > key.size() && word.text.substr(0, key.size()) == key && word.text[key.size()] == '=') {
      return word.text.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ControlLine::number(std::size_t index) const {
  return parseDecimal(word(index));
}

std::optional<std::uint64_t> parseDecimal(std::string_view text) {
  // Nineteen nines still fit in 64 bits, so the loop can't overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace vell::standin
