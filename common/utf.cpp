/*
 * Converts between UTF-8 and UTF-16 one code point at a time, into buffers the caller owns. The
 * converters from UTF-8 share the strict decodeUtf8, and utf16ToUtf8 writes through encodeUtf8.
 * Each conversion keeps one unit back for the terminating NUL and returns the length without it.
 * They differ on bad or oversized input: the two that return a Result fail with an empty output,
 * the lossy one substitutes U+FFFD and cuts, and utf16PrefixOf cuts but gives nothing for
 * ill-formed text.
 */
#include "common/utf.h"

namespace vell {

// Returns the number of bytes used, or 0 for an ill-formed sequence, leaving codePoint untouched.
// The lead byte is read before any length check, so offset must be below text.size().
std::size_t decodeUtf8(std::string_view text, std::size_t offset, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const std::size_t available = text.size() - offset;
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2; value = lead & 0x1F; minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3; value = lead & 0x0F; minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4; value = lead & 0x07; minimum = 0x10000;
  } else {
    return 0;  // continuation byte, overlong two-byte lead (C0, C1) or F5..FF
  }
  if (available < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 82 AC starts at 2, becomes 0x82 and ends as 0x20AC.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the three-byte
  // minimum of 0x800, and F4 90 80 80 to 0x110000, past the last code point.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

// Writes one to four bytes without a NUL and returns their count. Neither the range nor surrogates
// are checked here, so the caller passes a valid code point and room for four bytes.
std::size_t encodeUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

Result<std::size_t> utf8ToUtf16(std::string_view text, char16_t* out, std::size_t capacity) {
  if (capacity == 0) return fail(Error::NoSpaceLeft);
  out[0] = u'\0';
  std::size_t written = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    char32_t codePoint;
    std::size_t length = decodeUtf8(text, offset, codePoint);
    if (length == 0) { out[0] = u'\0'; return fail(Error::InvalidCharacter); }
    offset += length;
    std::size_t units = codePoint >= 0x10000 ? 2 : 1;
    // written never exceeds capacity - 1, so the subtraction cannot wrap. Asking for both units at
    // once keeps a surrogate pair from being split.
    if (capacity - 1 - written < units) { out[0] = u'\0'; return fail(Error::NoSpaceLeft); }
    if (units == 2) {
      // U+1F600 leaves 0xF600 here: the upper bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      char32_t v = codePoint - 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (v >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out[written++] = static_cast<char16_t>(codePoint);
    }
  }
  out[written] = u'\0';
  return written;
}

namespace {

// Whether the bytes from `offset` to the end are the start of a well-formed
// sequence that the text ends too early to complete.
bool isTruncatedSequence(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  // The lead ranges match those of decodeUtf8 and must change together with them; 0 marks a byte
  // that cannot start a sequence.
  std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (need == 0 || text.size() - offset >= need) return false;
  for (std::size_t i = offset + 1; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

std::size_t utf8ToUtf16Lossy(std::string_view text, char16_t* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t written = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    char32_t codePoint = 0xFFFD;
    std::size_t length = decodeUtf8(text, offset, codePoint);
    if (length == 0) {
      codePoint = 0xFFFD;
      // A sequence cut off by the end of the text becomes one U+FFFD; any other bad byte is
      // replaced alone and decoding resumes right after it. E2 82 at the end gives one
      // replacement, E2 82 41 gives two and then A.
      length = isTruncatedSequence(text, offset) ? text.size() - offset : 1;
    }
    const std::size_t units = codePoint >= 0x10000 ? 2 : 1;
    if (capacity - 1 - written < units) break;
    if (units == 2) {
      const char32_t v = codePoint - 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (v >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out[written++] = static_cast<char16_t>(codePoint);
    }
    offset += length;
  }
  out[written] = u'\0';
  return written;
}

Result<std::size_t> utf16ToUtf8(std::u16string_view text, char* out, std::size_t capacity) {
  if (capacity == 0) return fail(Error::NoSpaceLeft);
  out[0] = '\0';
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t codePoint = text[i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      // A high surrogate counts only with a low one directly after it; the bounds test comes first
      // so that a high surrogate at the very end is not read past.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        out[0] = '\0';
        return fail(Error::InvalidCharacter);
      }
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
      out[0] = '\0';
      return fail(Error::InvalidCharacter);
    }
    // Encoded aside first, since the byte count must be known before anything goes to out; a
    // character is written whole or not at all.
    char bytes[4];
    const std::size_t length = encodeUtf8(codePoint, bytes);
    if (capacity - 1 - written < length) { out[0] = '\0'; return fail(Error::NoSpaceLeft); }
    for (std::size_t k = 0; k < length; ++k) out[written++] = bytes[k];
  }
  out[written] = '\0';
  return written;
}

std::size_t utf16PrefixOf(std::string_view text, char16_t* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t length = 0;
  bool full = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t bytes = decodeUtf8(text, i, codePoint);
    if (bytes == 0) {
      out[0] = u'\0';
      return 0;
    }
    i += bytes;
    const std::size_t units = codePoint >= 0x10000 ? 2 : 1;
    // Decoding goes on after the output is full, so an ill-formed byte further along still empties
    // the result. The flag also keeps a later, shorter character from slipping in: with capacity
    // 3, a, U+1F600, b yields only a, although b would fit.
    if (full || length + units > capacity - 1) {
      full = true;
      continue;
    }
    if (units == 2) {
      out[length++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      out[length++] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      out[length++] = static_cast<char16_t>(codePoint);
    }
  }
  out[length] = u'\0';
  return length;
}

}  // namespace vell
