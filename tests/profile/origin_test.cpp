/*
 * Checks how web addresses are reduced to an origin, and the parsers and writers around that step:
 * host names, ports, IPv6 literals, address acceptance and the JSON list of origins. Most tests
 * are tables of input and expected result, with the input printed on failure. The length tests sit
 * on both sides of each limit, so a limit that moves by one byte fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "profile/address.h"
#include "profile/origin.h"
#include "profile/uri.h"

namespace vell {
namespace {

struct OriginCase {
  const char* address;
  const char* origin;  // nullptr: invalid
};

TEST(NormalizeOrigin, TableOfAddresses) {
  // A port is compared by its value and its scheme: 0080 counts as 80 and is dropped for http,
  // while port 80 stays in an https origin. Characters that are odd in a path do no harm because
  // the path is cut off, but a control character there still makes the address invalid.
  const OriginCase cases[] = {
      {"HTTPS://WWW.Example.COM:443/a?b#c", "https://www.example.com"},
      {"http://LocalHost:8080/x", "http://localhost:8080"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:80/", "https://example.com:80"},
      {"http://a.com?x", "http://a.com"},
      {"http://a.com#frag", "http://a.com"},
      {"http://a.com:/", "http://a.com"},          // an empty port is absent
      {"http://a.com:0080/", "http://a.com"},
      {"http://[2001:DB8::1]/", "http://[2001:db8::1]"},
      {"http://127.0.0.1:9/p", "http://127.0.0.1:9"},
      {"https://a.com/path|with^raw{chars}", "https://a.com"},
      {"http://a.com:0/", nullptr},
      {"http://a.com:00/", nullptr},
      {"http://a.com:65536/", nullptr},            // above 65,535
      {"http://a.com:99999999999999999999/", nullptr},
      {"http://u@a.com/", nullptr},
      {"http://my_host.example/", nullptr},
      {"http://a%41.com/", nullptr},
      {"ftp://a.com/", nullptr},
      {"http:///path", nullptr},
      {"http://a.com:8a/", nullptr},
      {"http://[::1/", nullptr},
      {"http://[1:2]/", nullptr},
      {"http://\xC3\xA9.com/", nullptr},
      {"http://a.com/\x01", nullptr},
      {"", nullptr},
  };
  for (const OriginCase& c : cases) {
    OriginBuffer origin = normalizeOrigin(c.address);
    if (c.origin == nullptr) {
      EXPECT_EQ(origin.valid, 0) << c.address;
      // An invalid result must carry an empty text too, so that a caller reading only the text
      // gets no partial origin.
      EXPECT_EQ(origin.text[0], '\0') << c.address;
    } else {
      EXPECT_EQ(origin.valid, 1) << c.address;
      EXPECT_EQ(origin.view(), c.origin) << c.address;
    }
  }
}

TEST(NormalizeOrigin, OriginTextMustStayBelow320Bytes) {
  // "https://" is 8 bytes: a host of 311 bytes makes 319, one of 312 makes 320.
  std::string label(60, 'a');
  // Joins labels of 60 letters with dots and cuts the result to the exact size. A cut just after a
  // dot would leave an empty last label, so that dot becomes a letter. These hosts are far longer
  // than the 253 bytes that isValidHostName allows, a limit that normalizeOrigin does not apply.
  auto hostOf = [&](std::size_t size) {
    std::string host;
    while (host.size() < size) host += (host.empty() ? "" : ".") + label;
    host.resize(size);
    if (host.back() == '.') host.back() = 'b';
    return host;
  };
  EXPECT_EQ(normalizeOrigin("https://" + hostOf(311) + "/").valid, 1);
  EXPECT_EQ(normalizeOrigin("https://" + hostOf(312) + "/").valid, 0);
  // The port must fit the 319 bytes too.
  EXPECT_EQ(normalizeOrigin("https://" + hostOf(306) + ":8443/").view().size(), 319u);
  // 8 + 307 + 5 bytes make 320, one too many.
  EXPECT_EQ(normalizeOrigin("https://" + hostOf(307) + ":8443/").valid, 0);
}

TEST(NormalizeOrigin, IsIdempotent) {
  for (const char* address : {"https://www.example.com", "http://localhost:8080", "https://[::1]:8443"}) {
    EXPECT_EQ(normalizeOrigin(address).view(), address);
  }
}

// The room counts only the characters written: ":65535" fits exactly in 6. With 5 the call refuses
// before it touches the buffer.
TEST(FormatOriginPort, WritesColonAndDecimalOrRefuses) {
  char room[8] = {};
  auto written = formatOriginPort(room, 6, 65535);
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(room, *written), ":65535");
  char small[8] = {};
  EXPECT_FALSE(formatOriginPort(small, 5, 65535));
  EXPECT_EQ(small[0], '\0');
}

TEST(IsValidHostName, Table) {
  std::string label63(63, 'a');
  // Three labels of 63, three dots and a last label of 61 give 189 + 3 + 61 = 253. The extra
  // letter tested below makes that last label 62, still allowed, so only the total length can
  // cause the refusal.
  std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(name253.size(), 253u);
  EXPECT_TRUE(isValidHostName(label63));
  EXPECT_TRUE(isValidHostName(name253));
  EXPECT_TRUE(isValidHostName("a"));
  EXPECT_TRUE(isValidHostName("a-b.example"));
  EXPECT_FALSE(isValidHostName(std::string(64, 'a')));
  EXPECT_FALSE(isValidHostName(name253 + "b"));
  // Upper case and a trailing dot are refused, not corrected, so a caller has to normalize a name
  // first.
  for (const char* bad : {"Example.com", "a..b", "-a.com", "a-.com", "a.com.", ".a.com", "", "a_b.com", "a b"}) {
    EXPECT_FALSE(isValidHostName(bad)) << bad;
  }
}

TEST(WriteOriginList, MinifiedAndEscaped) {
  Arena arena;
  std::string_view texts[] = {"https://a.test", "quote\"back\\slash", "line\nfeed"};
  auto list = writeOriginList(arena, texts);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, R"(["https://a.test","quote\"back\\slash","line\nfeed"])");
  // The text is followed by a terminator that its size does not count.
  EXPECT_EQ(list->data()[list->size()], '\0');
  auto empty = writeOriginList(arena, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "[]");
  // The list does not fit in 16 bytes, and the call reports this instead of returning a shortened
  // list.
  Arena tiny(16);
  EXPECT_EQ(writeOriginList(tiny, texts).error(), Error::OutOfMemory);
}

TEST(AcceptableAddress, Table) {
  EXPECT_TRUE(isAcceptableAddress("HTTP://a"));
  EXPECT_TRUE(isAcceptableAddress("https://a.com/with space"));
  EXPECT_FALSE(isAcceptableAddress("https://a b/"));
  EXPECT_FALSE(isAcceptableAddress("https:///x"));
  EXPECT_FALSE(isAcceptableAddress("https://a\\b/"));
  EXPECT_FALSE(isAcceptableAddress("https://a.com/\x7F"));
  EXPECT_FALSE(isAcceptableAddress("file:///c"));
  EXPECT_FALSE(isAcceptableAddress("http://a.com/" + std::string(4083, 'x')));
  EXPECT_TRUE(isAcceptableAddress("http://a.com/" + std::string(4082, 'x')));
}

// A double colon may stand for a single group, as in the form with seven groups before it, but may
// appear only once. A dotted ending needs four numbers of at most 255.
TEST(UriReader, Ipv6Forms) {
  for (const char* good : {"::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::ffff:1.2.3.4", "fe80::1:2"}) {
    EXPECT_TRUE(isIpv6Address(good)) << good;
  }
  for (const char* bad : {"", ":", "1:2", ":::", "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9", "::1.2.3", "1:", "::256.1.1.1"}) {
    EXPECT_FALSE(isIpv6Address(bad)) << bad;
  }
}

}  // namespace
}  // namespace vell
