// One command line of the stand-in engine's control port: a verb, then
// words separated by spaces. A command's last argument may be "the rest of
// the line" (a message body, a description), read with `restFrom`, and
// options are written "key=value".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vell::standin {

class ControlLine {
 public:
  // False for an empty line, a line with control characters other than TAB,
  // or one longer than kMaxControlLine.
  bool parse(std::string_view line);

  std::string_view verb() const { return verb_; }
  std::string_view text() const { return line_; }
  std::size_t wordCount() const { return words_.size(); }
  std::string_view word(std::size_t index) const { return index < words_.size() ? words_[index].text : std::string_view{}; }
  // Everything from word `index` to the end of the line, as written.
  std::string_view restFrom(std::size_t index) const;
  // The value of the first "key=value" word, if any.
  std::optional<std::string_view> option(std::string_view key) const;
  // A word read as an unsigned decimal number.
  std::optional<std::uint64_t> number(std::size_t index) const;

 private:
  struct Word {
    std::string_view text;
    std::size_t offset;
  };
  std::string_view line_;
  std::string_view verb_;
  std::vector<Word> words_;
};

inline constexpr std::size_t kMaxControlLine = 1 << 20;

std::optional<std::uint64_t> parseDecimal(std::string_view text);

}  // namespace vell::standin
