// Reading and writing whole files in the tests of the JSON files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vell::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace vell::testing
