// The stand-in engine's parsers of page and test input: the document scanner
// (any bytes give a bounded document), address parsing and resolution (a
// resolved address parses again), and control lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "standin/model/control_line.h"
#include "standin/model/document.h"
#include "standin/model/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vell::standin::Document document = vell::standin::scanHtml(text);
  if (document.text.size() > vell::standin::kMaxDocumentText + 4 ||
      document.links.size() > vell::standin::kMaxDocumentItems ||
      document.resources.size() > vell::standin::kMaxDocumentItems) {
    std::abort();
  }
  for (const auto& link : document.links) {
    const std::string resolved = vell::standin::resolveUrl("http://127.0.0.1:8000/dir/page?q#f", link.href);
    vell::standin::ParsedUrl parsed;
    if (!resolved.empty() && !vell::standin::parseUrl(resolved, parsed)) std::abort();
    vell::standin::FetchTarget target;
    if (!resolved.empty()) vell::standin::fetchTargetFor(parsed, target);
  }
  vell::standin::ParsedUrl parsed;
  if (vell::standin::parseUrl(text, parsed)) {
    vell::standin::FetchTarget target;
    vell::standin::fetchTargetFor(parsed, target);
  }
  vell::standin::ControlLine line;
  if (line.parse(text)) {
    for (std::size_t i = 0; i < line.wordCount(); ++i) (void)line.restFrom(i);
    (void)line.option("page");
  }
  return 0;
}
