// The activation name and the check of hand-off records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/activation_rules.h"

namespace vell {
namespace {

std::u16string nameOf(std::u16string_view path) {
  // One unit more than the name for its terminator. The return value is built up to the first zero
  // unit, so the formatter has to write one.
  char16_t name[kActivationNameUnits + 1];
  formatActivationName(activationHash(path), name);
  return name;
}

TEST(ActivationRules, HashIsFnv1aOverUtf16Units) {
  // FNV-1a's offset basis for the empty text.
  EXPECT_EQ(activationHash(u""), 0xCBF29CE484222325ull);
  // One unit: (basis ^ 0x61) * prime, hashed as one 16-bit unit, not two bytes.
  EXPECT_EQ(activationHash(u"a"), (0xCBF29CE484222325ull ^ 0x61) * 0x100000001B3ull);
  // A second, plain version of the hash to compare with: exclusive-or first, then multiply, once
  // per 16-bit unit. The two Chinese characters lie above 0xFF, so hashing by bytes or dropping
  // the high byte would give another value.
  std::uint64_t expected = 0xCBF29CE484222325ull;
  for (char16_t unit : std::u16string_view(u"c:\\配置")) {
    expected ^= unit;
    expected *= 0x100000001B3ull;
  }
  EXPECT_EQ(activationHash(u"c:\\配置"), expected);
}

TEST(ActivationRules, NameIsPrefixAndSixteenLowerCaseHexDigits) {
  EXPECT_EQ(nameOf(u""), u"Local\\VellBrowser.Activation.cbf29ce484222325");
  std::u16string name = nameOf(u"c:\\users\\u\\appdata\\local\\vellbrowser\\profile");
  // The digits have a fixed width, so every name is the prefix plus 16 units.
  ASSERT_EQ(name.size(), std::u16string_view(u"Local\\VellBrowser.Activation.").size() + 16);
  for (char16_t unit : name.substr(name.size() - 16)) {
    EXPECT_TRUE((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f'));
  }
  EXPECT_NE(nameOf(u"c:\\a"), nameOf(u"c:\\b"));
}

struct HandOffCase {
  const char* name;
  // 64 bits wide, so that a case can set bits above the low 32.
  std::uint64_t tag;
  std::string bytes;   // the data as sent
  // Needed because data() of an empty string is not null, so the string alone cannot express a
  // record without data.
  bool withData;
  // Given apart from the size of bytes, so a record can claim 5 bytes and carry none.
  std::uint32_t byteCount;
  HandOffKind kind;
};

std::string withTerminator(std::string text) { return text + std::string(1, '\0'); }

TEST(ActivationRules, HandOffRecordTable) {
  const std::string address = withTerminator("HTTPS://example.test/x");
  const std::string longest = withTerminator(std::string(4095, 'a'));
  const std::string tooLong = withTerminator(std::string(4096, 'a'));
  // The limit counts the terminator: 4,095 letters and a zero make 4,096 bytes and pass, one
  // letter more is refused. The tag is compared in full, since a comparison cut to 32 bits would
  // accept the low-half case. A lone terminator is an address of length 0, not a request to raise
  // the window.
  const std::vector<HandOffCase> cases = {
      {"address", kHandOffTag, address, true, static_cast<std::uint32_t>(address.size()), HandOffKind::Address},
      {"no address raises", kHandOffTag, "", false, 0, HandOffKind::RaiseOnly},
      {"wrong tag", 0x56454C4D, address, true, static_cast<std::uint32_t>(address.size()), HandOffKind::Refused},
      {"tag in the low half only", 0x1'56454C4Cull, address, true, static_cast<std::uint32_t>(address.size()),
       HandOffKind::Refused},
      {"no data", kHandOffTag, "", false, 5, HandOffKind::Refused},
      {"zero byte before the end", kHandOffTag, std::string("ab\0cd\0", 6), true, 6, HandOffKind::Refused},
      {"no zero byte", kHandOffTag, "abcd", true, 4, HandOffKind::Refused},
      {"4,096 bytes", kHandOffTag, longest, true, 4096, HandOffKind::Address},
      {"4,097 bytes", kHandOffTag, tooLong, true, 4097, HandOffKind::Refused},
      {"only the terminator", kHandOffTag, std::string(1, '\0'), true, 1, HandOffKind::Address},
  };
  for (const HandOffCase& c : cases) {
    HandOffRecord record;
    record.tag = c.tag;
    record.byteCount = c.byteCount;
    record.data = c.withData ? c.bytes.data() : nullptr;
    // Fresh for each case, so text from an earlier record cannot satisfy the checks.
    std::string_view text;
    EXPECT_EQ(checkHandOff(record, text), c.kind) << c.name;
    if (c.kind == HandOffKind::Address) {
      EXPECT_EQ(text.size(), c.byteCount - 1u) << c.name;
      // The view leaves out the terminator, but it must still follow in memory so that the text
      // can be used as a C string: 4,096 bytes give 4,095 characters and then the zero.
      EXPECT_EQ(text.data()[text.size()], '\0') << c.name;
    } else {
      EXPECT_TRUE(text.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vell
