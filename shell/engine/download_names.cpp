/*
 * Checks suggested download names and finds a path that is free to write to. A name goes through
 * usableDownloadName, which converts it and applies isUsableDownloadName; chooseFreeDestination
 * then joins it to the folder and does not check it again. Disk state and other running downloads
 * are asked for through callbacks, so the code itself touches no file.
 */
#include "shell/engine/download_names.h"

#include <cstring>

#include "common/utf.h"

namespace vell {
namespace {

bool isForbiddenUnit(char16_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  // This range and the next are bidirectional formatting characters, which can make a name display
  // in another order than it is stored and so disguise its extension.
  if (c >= 0x202A && c <= 0x202E) return true;
  if (c >= 0x2066 && c <= 0x2069) return true;
  switch (c) {
    case u'\\': case u'/': case u':': case u'*': case u'?': case u'<': case u'>': case u'|': case u'"':
      return true;
    default:
      return false;
  }
}

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Only text is folded, so word must already be in upper case.
bool equalsUpper(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upper(text[i]) != word[i]) return false;
  }
  return true;
}

// Windows also reserves the port names written with superscript 1, 2 or 3.
bool isPortDigit(char16_t c) { return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3'; }

bool isReservedBase(std::u16string_view base) {
  for (std::u16string_view word : {u"CON", u"PRN", u"AUX", u"NUL", u"CLOCK$", u"CONIN$", u"CONOUT$"}) {
    if (equalsUpper(base, word)) return true;
  }
  // Exactly one digit makes a port name: COM1 is reserved, COM10 and COM0 are not.
  if (base.size() == 4 && isPortDigit(base[3])) {
    return equalsUpper(base.substr(0, 3), u"COM") || equalsUpper(base.substr(0, 3), u"LPT");
  }
  return false;
}

// The part before the first full stop, trailing spaces removed.
std::u16string_view deviceBase(std::u16string_view name) {
  // Windows can treat a device name as the device even with an extension, so "nul .txt" is reduced
  // to "nul" before the test.
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  return base;
}

bool append(char16_t (&out)[kDestinationUnits], std::size_t& length, std::u16string_view text) {
  // Length stays below the array size, so the subtraction cannot wrap. The comparison keeps one
  // unit for the NUL, and a text that does not fit leaves out unchanged.
  if (text.size() >= kDestinationUnits - length) return false;
  std::memcpy(out + length, text.data(), text.size() * sizeof(char16_t));
  length += text.size();
  out[length] = u'\0';
  return true;
}

std::u16string_view decimal(unsigned n, char16_t (&digits)[4]) {
  std::size_t count = 0;
  char16_t reversed[4];
  // Digits come out last first and are turned round below. The loop runs at least once, so 0 gives
  // "0", and it stops after three digits, enough for the 1 to 99 used here. The returned view
  // points into digits.
  do {
    reversed[count++] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0 && count < 3);
  for (std::size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return std::u16string_view(digits, count);
}

}  // namespace

bool isUsableDownloadName(std::u16string_view name) {
  if (name.empty() || name.size() > 255) return false;
  // Windows drops trailing spaces and dots, so the file would get another name than the one
  // checked. This also refuses "." and "..".
  if (name.back() == u' ' || name.back() == u'.') return false;
  for (char16_t c : name) {
    if (isForbiddenUnit(c)) return false;
  }
  return !isReservedBase(deviceBase(name));
}

std::optional<std::size_t> usableDownloadName(const char* copied, std::size_t written, char16_t (&name)[256]) {
  name[0] = u'\0';
  // A count of 1 is just the NUL, an empty name; a count that fills the buffer may be a cut one.
  if (copied == nullptr || written < 2 || written >= kSuggestedNameBuffer) return std::nullopt;
  if (copied[written - 1] != '\0' || std::memchr(copied, '\0', written - 1) != nullptr) return std::nullopt;
  auto length = utf8ToUtf16(std::string_view(copied, written - 1), name, 256);
  if (!length || !isUsableDownloadName(std::u16string_view(name, *length))) {
    name[0] = u'\0';
    return std::nullopt;
  }
  return *length;
}

// Accepts "C:\" and "\\server" forms. "C:file" and "\folder" are refused because they depend on
// the current directory or drive, and "\\.\" and "\\?\" because they are device and verbatim
// prefixes.
bool isAbsoluteFolderForm(std::u16string_view folder) {
  if (folder.size() >= 3 && folder[1] == u':' && folder[2] == u'\\') return true;
  return folder.size() >= 3 && folder[0] == u'\\' && folder[1] == u'\\' && folder[2] != u'.' && folder[2] != u'?';
}

bool samePathIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x == y) continue;
    auto fold = [](char16_t c) -> char16_t {
      if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
      // In Latin-1 these small letters lie 32 above their capitals. 0xF7 is the division sign and
      // not a letter, and 0xFF is left out because its capital lies outside Latin-1. Other
      // characters must match exactly.
      if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
      return c;
    };
    if (fold(x) != fold(y)) return false;
  }
  return true;
}

std::optional<std::size_t> chooseFreeDestination(std::u16string_view folder, std::u16string_view name,
                                                 FunctionRef<FileProbe(const char16_t* path)> probe,
                                                 FunctionRef<bool(std::u16string_view path)> takenByAnotherDownload,
                                                 char16_t (&out)[kDestinationUnits]) {
  out[0] = u'\0';
  // A drive root such as "C:\" already ends in a backslash and gets no second one.
  const std::u16string_view separator = !folder.empty() && folder.back() == u'\\' ? u"" : u"\\";
  // The extension runs from the last full stop, unless that is the name's
  // first character and its only full stop.
  std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || (dot == 0 && name.find(u'.') == 0)) dot = name.size();
  // "archive.tar.gz" splits into "archive.tar" and ".gz", so the second try is "archive.tar
  // (1).gz".
  const std::u16string_view base = name.substr(0, dot);
  const std::u16string_view extension = name.substr(dot);
  for (unsigned n = 0; n <= 99; ++n) {
    // The suffix adds a space, two brackets and one or two digits. A name of 251 units can go up
    // to (9), and (10) would make 256. Later numbers are no shorter, so the search ends.
    if (n >= 1 && name.size() + 4 + (n >= 10 ? 1 : 0) > 255) break;
    std::size_t length = 0;
    out[0] = u'\0';
    char16_t digits[4];
    bool fits = append(out, length, folder) && append(out, length, separator);
    if (n == 0) {
      fits = fits && append(out, length, name);
    } else {
      fits = fits && append(out, length, base) && append(out, length, u" (") && append(out, length, decimal(n, digits)) &&
             append(out, length, u")") && append(out, length, extension);
    }
    if (!fits || length > kDestinationUnits - 1) break;
    const std::u16string_view candidate(out, length);
    FileProbe found = probe(out);
    if (found == FileProbe::Exists) continue;
    // When the probe fails it is unknown whether the path is free, so the search gives up instead
    // of risking an existing file.
    if (found == FileProbe::Failed) break;
    // A path can be free on disk and still be claimed by another download, so both must agree
    // before it is returned.
    if (takenByAnotherDownload(candidate)) continue;
    return length;
  }
  out[0] = u'\0';
  return std::nullopt;
}

}  // namespace vell
