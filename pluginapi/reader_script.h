// Reader mode's script: the Readability library and the article building in
// one arrow function that is called at once. Posted with every article request.
#pragma once

#include <string_view>

namespace vell {

// The script's text, built in at compile time; fits the article request's body.
std::string_view readerScriptText();

}  // namespace vell
