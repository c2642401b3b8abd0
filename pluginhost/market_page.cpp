/*
 * Builds the market's HTML document in one bounded buffer. buildMarketPage reads a downloaded
 * catalog into a fixed array of entries, sizes the buffer from them, and then writes head, body
 * and closing tags through a TextWriter that appends to the buffer. A faulty catalog is not an
 * error but a verdict, which writeBody turns into a message on an otherwise normal page. Catalog
 * texts reach the page through escapeHtml. The entries are views, so the arena and the catalog
 * text have to last until writing is done.
 */
#include "pluginhost/market_page.h"

#include <new>

#include "common/arena.h"
#include "common/json.h"

namespace vell {
namespace {

constexpr std::string_view kLoadingText = "<p role=status>正在加载 Vell 插件目录…</p>";
constexpr std::string_view kFailedText = "<p role=status>暂时无法连接 Vell 插件市场。请按 F5 重试。</p>";
constexpr std::string_view kInvalidText = "<p role=status>目录格式无效。请按 F5 重试。</p>";
constexpr std::string_view kUnknownVersionText = "<p role=status>暂时无法读取此版本的插件目录。</p>";

// An entry over one of these limits is left out while the rest of the catalog is still shown. The
// address has no limit of its own; the size of the whole catalog text bounds it, and the page
// buffer counts its length.
constexpr std::size_t kMaxIdBytes = 96;
constexpr std::size_t kMaxNameBytes = 128;
constexpr std::size_t kMaxPermissionBytes = 128;
constexpr std::size_t kMaxDescriptionBytes = 600;

// Escaping turns one byte into at most six ("&quot;").
constexpr std::size_t kEscapeGrowth = 6;
// Fixed text around each card, the head and the body's fixed parts.
constexpr std::size_t kCardFrameBytes = 256;
// Longer fixed markup in writeHead or writeCards has to fit this allowance; beyond it append fails
// with NoSpaceLeft and no page is built.
constexpr std::size_t kPageFrameBytes = 2048;

struct CatalogEntry {
  std::string_view id;
  std::string_view name;
  std::string_view permission;
  std::string_view description;
  std::string_view url;
};

enum class CatalogVerdict : std::uint8_t { Valid, Invalid, UnknownVersion };

struct Catalog {
  CatalogVerdict verdict = CatalogVerdict::Invalid;
  CatalogEntry entries[kMarketMaxEntries];
  std::size_t count = 0;
};

// A bounded buffer that refuses text past its capacity (one byte is kept for the NUL).
class PageBuffer {
 public:
  // Allocation does not throw, so allocated() has to be checked before the first append.
  explicit PageBuffer(std::size_t capacity)
      : text_(new (std::nothrow) char[capacity]), capacity_(capacity) {}
  bool allocated() const { return text_ != nullptr; }
  Status append(std::string_view bytes) {
    // Refusing an equal size keeps the NUL's byte free: with capacity 10 and length 4, five bytes
    // fit and six do not. It also keeps length_ below capacity_, so the subtraction cannot wrap.
    // Refused text is not written in part.
    if (bytes.size() >= capacity_ - length_) return fail(Error::NoSpaceLeft);
    for (char c : bytes) text_[length_++] = c;
    return {};
  }
  // Has to be the last call, since it gives the buffer away.
  PageDocument finish() {
    text_[length_] = '\0';
    return PageDocument{std::move(text_), length_};
  }

 private:
  std::unique_ptr<char[]> text_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

Status readEntry(const json::Value& value, CatalogEntry& entry) {
  return json::readObject(value, {
      json::text("id", entry.id),
      json::text("name", entry.name),
      json::text("permission", entry.permission),
      json::text("description", entry.description),
      json::text("url", entry.url),
  });
}

bool withinLimits(const CatalogEntry& entry) {
  return entry.id.size() <= kMaxIdBytes && entry.name.size() <= kMaxNameBytes &&
         entry.permission.size() <= kMaxPermissionBytes &&
         entry.description.size() <= kMaxDescriptionBytes;
}

// Reads the catalog; OutOfMemory is the only error, every other fault is a verdict.
Status readCatalog(std::string_view text, Arena& arena, Catalog& catalog) {
  catalog.verdict = CatalogVerdict::Invalid;
  // The size is checked before any parsing; a text of exactly 32768 bytes is still read.
  if (text.size() > kMarketCatalogMaxBytes) return {};
  auto tree = json::parse(text, arena);
  if (!tree) {
    if (tree.error() == Error::OutOfMemory) return fail(Error::OutOfMemory);
    return {};
  }
  std::int64_t version = 0;
  std::size_t entryCount = 0;
  auto readEntries = [&](const json::Value& array) -> Status {
    auto elements = json::Reader::elementsOf(array);
    if (!elements) return fail(elements.error());
    while (!elements->atEnd()) {
      auto element = elements->next();
      if (!element) return fail(element.error());
      CatalogEntry entry;
      // An entry that cannot be read fails the whole object and leaves the verdict Invalid, unlike
      // one that is merely too long.
      VELL_TRY(readEntry(**element, entry));
      // Counts what the catalog lists, while catalog.count counts what is kept. With 33 entries of
      // which one is too long, 32 are kept, but entryCount is 33 and the verdict becomes
      // UnknownVersion.
      ++entryCount;
      if (withinLimits(entry) && catalog.count < kMarketMaxEntries) catalog.entries[catalog.count++] = entry;
    }
    return {};
  };
  if (!json::readObject(**tree, {json::integer("version", version), json::custom("entries", readEntries)})) {
    return {};
  }
  catalog.verdict = (version != 1 || entryCount > kMarketMaxEntries) ? CatalogVerdict::UnknownVersion
                                                                     : CatalogVerdict::Valid;
  return {};
}

// The strict size comparison makes the last index valid. For a host of 9 characters the address
// needs at least 18, and the character at index 17 (8 for the scheme plus 9) must be the slash;
// without that test a longer host name with the same beginning would match. The comparison is
// case-sensitive.
bool hasDocumentationLink(std::string_view url, std::string_view docsHost) {
  constexpr std::string_view kScheme = "https://";
  return url.size() > kScheme.size() + docsHost.size() && url.starts_with(kScheme) &&
         url.substr(kScheme.size(), docsHost.size()) == docsHost && url[kScheme.size() + docsHost.size()] == '/';
}

Status writeCard(TextWriter write, const CatalogEntry& entry, std::string_view docsHost) {
  VELL_TRY(write("<article><h2>"));
  VELL_TRY(escapeHtml(write, entry.name));
  VELL_TRY(write("</h2><p>"));
  VELL_TRY(escapeHtml(write, entry.description));
  VELL_TRY(write("</p><small>"));
  VELL_TRY(escapeHtml(write, entry.id));
  VELL_TRY(write(" · "));
  VELL_TRY(escapeHtml(write, entry.permission));
  VELL_TRY(write("</small>"));
  // An address that does not qualify costs the card its link, not its place on the page. Quotes
  // are escaped too, so the same function serves text and the href value.
  if (hasDocumentationLink(entry.url, docsHost)) {
    VELL_TRY(write("<p><a href=\""));
    VELL_TRY(escapeHtml(write, entry.url));
    VELL_TRY(write("\">查看说明</a></p>"));
  }
  return write("</article>");
}

Status writeHead(TextWriter write) {
  VELL_TRY(write(
      "<!doctype html><html lang=zh-CN><meta charset=utf-8>"
      "<meta name=viewport content=\"width=device-width, initial-scale=1\">"
      "<title>插件市场 · Vell Browser</title><style>"));
  VELL_TRY(write(marketStyleSheet()));
  return write(
      "</style><main><h1>插件市场</h1>"
      "<p class=intro>浏览 Vell 插件目录，或<a href=\"vell://plugins/\">管理已安装的插件</a>。</p>");
}

Status writeCards(TextWriter write, const Catalog& catalog, std::string_view docsHost) {
  VELL_TRY(write(
      "<label for=search>搜索插件</label>"
      "<input id=search type=search placeholder='输入名称或插件 ID'><section id=cards>"));
  for (std::size_t i = 0; i < catalog.count; ++i) VELL_TRY(writeCard(write, catalog.entries[i], docsHost));
  VELL_TRY(write("</section><p id=empty hidden role=status>没有匹配的插件。</p><script>"));
  // Script and style text goes out unescaped because HTML does not decode character references
  // inside these elements; neither text may contain its own closing tag.
  VELL_TRY(write(marketFilterScript()));
  return write("</script>");
}

Status writeBody(TextWriter write, MarketDownloadState state, const Catalog& catalog, std::string_view docsHost) {
  // The download state has to be settled first: without a download the verdict is still its
  // initial Invalid, and the page would report a bad catalog while it is loading.
  switch (state) {
    case MarketDownloadState::NotStarted:
    case MarketDownloadState::Downloading:
      return write(kLoadingText);
    case MarketDownloadState::Failed:
      return write(kFailedText);
    case MarketDownloadState::Downloaded:
      break;
  }
  switch (catalog.verdict) {
    case CatalogVerdict::Invalid:
      return write(kInvalidText);
    case CatalogVerdict::UnknownVersion:
      return write(kUnknownVersionText);
    case CatalogVerdict::Valid:
      break;
  }
  return writeCards(write, catalog, docsHost);
}

}  // namespace

// Writes unchanged stretches in one piece and breaks them at a special character: "a<b" becomes
// three writes, "a", "&lt;" and "b". The default case continues the loop, not the switch, so
// `start` stays put. Bytes of multi-byte UTF-8 characters never equal these ASCII ones and pass
// through whole.
Status escapeHtml(TextWriter write, std::string_view bytes) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string_view reference;
    switch (bytes[i]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '"': reference = "&quot;"; break;
      case '\'': reference = "&#39;"; break;
      default: continue;
    }
    if (i > start) VELL_TRY(write(bytes.substr(start, i - start)));
    VELL_TRY(write(reference));
    start = i + 1;
  }
  if (start < bytes.size()) VELL_TRY(write(bytes.substr(start)));
  return {};
}

Result<PageDocument> buildMarketPage(MarketDownloadState state, std::string_view catalogText,
                                     std::string_view docsHost) {
  // The catalog's tree lives only while the page is written.
  Arena arena(1u << 20);
  Catalog catalog;
  if (state == MarketDownloadState::Downloaded) VELL_TRY(readCatalog(catalogText, arena, catalog));

  // Room for the frames of all 32 cards, 8192 bytes, is reserved whatever the count. Texts are
  // counted at their worst case, so ten bytes reserve sixty.
  std::size_t cardBytes = kMarketMaxEntries * kCardFrameBytes;
  for (std::size_t i = 0; i < catalog.count; ++i) {
    const CatalogEntry& e = catalog.entries[i];
    cardBytes += kEscapeGrowth * (e.id.size() + e.name.size() + e.permission.size() + e.description.size() +
                                  e.url.size() + docsHost.size());
  }
  PageBuffer page(kPageFrameBytes + marketStyleSheet().size() + marketFilterScript().size() + cardBytes);
  if (!page.allocated()) return fail(Error::OutOfMemory);
  auto write = [&page](std::string_view bytes) { return page.append(bytes); };
  VELL_TRY(writeHead(write));
  VELL_TRY(writeBody(write, state, catalog, docsHost));
  VELL_TRY(write("</main></html>"));
  return page.finish();
}

std::string_view marketDocumentationHost() { return VELL_DOCS_HOST; }

}  // namespace vell
