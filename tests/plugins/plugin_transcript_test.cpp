// Runs every plug-in program through its transcript: the lines the browser
// writes, the exact lines expected back, the standard-error line and the exit
// code. The same transcripts run the native build (under the sanitizers) and
// the Windows build (under Wine).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/plugins/transcript.h"

namespace vell::testing {
namespace {

// Binary mode keeps CR LF as it is, so the manifest test compares bytes. A file that cannot be
// opened gives an empty string, which the callers catch themselves: the parser answers "no cases".
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string programFolder(const std::string& program) { return std::string(VELL_PLUGIN_OUT_DIR) + "/" + program; }

class PluginTranscript : public ::testing::TestWithParam<std::string> {};

// A failing case is recorded and the loop goes on, so one run reports the failing cases of a
// program together. Only a transcript that yields no cases stops the test early.
TEST_P(PluginTranscript, EveryCaseRunsAsWritten) {
  const std::string program = GetParam();
  const std::string transcriptPath = std::string(VELL_TRANSCRIPT_DIR) + "/" + program + ".txt";
  std::string error;
  const auto cases = parseTranscript(readFile(transcriptPath), error);
  ASSERT_FALSE(cases.empty()) << transcriptPath << ": " << error;
  const std::string programPath = programFolder(program) + "/" + program + VELL_PROGRAM_SUFFIX;
  for (const TranscriptCase& transcriptCase : cases) {
    const auto differences = runTranscriptCase(programPath, transcriptCase);
    if (differences.empty()) continue;
    std::string report;
    for (const std::string& difference : differences) report += "\n  " + difference;
    ADD_FAILURE() << program << ".txt line " << transcriptCase.sourceLine << ", case \"" << transcriptCase.name
                  << "\":" << report;
  }
}

// Each name is at once the folder, the base name of the executable and of the transcript, and the
// suffix of the test name. GoogleTest therefore limits it to letters, digits and underscores,
// without duplicates.
const std::vector<std::string> kPrograms = {
    "VellExamplePlugin", "VellTabTools",       "VellDevTools",   "VellBookmarks",      "VellReading",
    "VellSession",       "VellRecentTabs",     "VellAppearance", "VellCommandExample", "VellPageSource",
    "VellPopups",        "VellNetworkCapture", "VellPrivateWindow", "VellSiteData",
    "VellLuaManager"};

INSTANTIATE_TEST_SUITE_P(Programs, PluginTranscript, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(PluginOutputTree, EachManifestLiesBesideItsProgram) {
  for (const std::string& program : kPrograms) {
    const std::string placed = readFile(programFolder(program) + "/plugin.json");
    // Without this check two missing manifests would both read as empty and compare equal.
    EXPECT_FALSE(placed.empty()) << program;
    EXPECT_EQ(placed, readFile(std::string(VELL_PLUGIN_SOURCE_DIR) + "/" + program + "/plugin.json")) << program;
  }
}

}  // namespace
}  // namespace vell::testing
