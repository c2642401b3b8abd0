// The engine API declarations: record layouts are checked at compile time by
// the header itself; here the entry-point lists are checked for order,
// counts and duplicates.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engineapi/engine_entry_points.h"

// Checks the engine header in two ways: the record sizes C++ computes must match what a C
// translation unit reports through this function, and the header's entry-point lists must keep
// fixed counts, positions and prefixes. The macro lists expand into string vectors, and the list
// tests read those vectors alone, so no engine library gets loaded. C linkage is what lets the
// linker match this declaration with the definition compiled as C.
extern "C" size_t vellEngineApiRecordSizeInC(void);

namespace {

TEST(EngineApiRecords, CAndCppAgreeOnRecordSizes) {
  EXPECT_EQ(vellEngineApiRecordSizeInC(), sizeof(WKPageNavigationClientV1) + sizeof(WKContextDownloadClientV0));
  EXPECT_EQ(sizeof(WKContextDownloadClientV0), 104u);
}

// Keeps only the first column of a row, quoted and followed by a comma, so that a whole list
// becomes an initializer: the WKRelease row turns into "WKRelease",.
#define VELL_ROW_NAME(name, returnType, parameters) #name,
#define VELL_NAME(name) #name,
const std::vector<std::string> kRequired = {VELL_ENGINE_REQUIRED_FUNCTIONS(VELL_ROW_NAME)};
const std::vector<std::string> kOptional = {VELL_ENGINE_OPTIONAL_FUNCTIONS(VELL_ROW_NAME)};
const std::vector<std::string> kBundleOnly = {VELL_ENGINE_BUNDLE_FUNCTIONS(VELL_ROW_NAME)};
const std::vector<std::string> kWebKit = {VELL_WEBKIT_FUNCTIONS(VELL_ROW_NAME)};
const std::vector<std::string> kScript = {VELL_JAVASCRIPTCORE_FUNCTIONS(VELL_ROW_NAME)};
const std::vector<std::string> kBundleFirst = {VELL_BUNDLE_FIRST_STAGE_NAMES(VELL_NAME)};
const std::vector<std::string> kBundleSecondWebKit = {VELL_BUNDLE_SECOND_STAGE_WEBKIT_NAMES(VELL_NAME)};
const std::vector<std::string> kBundleSecondScript = {VELL_BUNDLE_SECOND_STAGE_JAVASCRIPTCORE_NAMES(VELL_NAME)};
#undef VELL_ROW_NAME
#undef VELL_NAME

TEST(EngineApiLists, RequiredAndOptionalKeepTheLoaderOrder) {
  // These stop the test on a wrong size, because the indexed reads below, up to kRequired[89] and
  // kOptional[17], would run past the end of a shorter vector.
  ASSERT_EQ(kRequired.size(), 143u);
  ASSERT_EQ(kOptional.size(), 20u);
  EXPECT_EQ(kRequired.front(), "WKRelease");
  // Positions in the middle catch what the counts cannot: one name added early and another dropped
  // late still gives 143, but shifts those in between.
  EXPECT_EQ(kRequired[1], "WKGetTypeID");
  EXPECT_EQ(kRequired[27], "WKRetain");
  EXPECT_EQ(kRequired[73], "WKPageCallAsyncJavaScriptWithoutUserGesture");
  EXPECT_EQ(kRequired[89], "WKCompletionListenerComplete");
  EXPECT_EQ(kRequired.back(), "WKPageSetCustomUserAgent");
  EXPECT_EQ(kOptional.front(), "WKContextGetNotificationManager");
  EXPECT_EQ(kOptional[10], "WKNotificationCopyTitle");
  EXPECT_EQ(kOptional[17], "WKDictionaryCreate");
  EXPECT_EQ(kOptional.back(), "WKPageSetResourceLoadClient");
}

TEST(EngineApiLists, EveryWebKitNameIsListedOnce) {
  // The set drops repeats, so equal sizes mean that no name is listed twice.
  const std::set<std::string> unique(kWebKit.begin(), kWebKit.end());
  EXPECT_EQ(unique.size(), kWebKit.size());
  // 175 in total: the 143 and 20 checked above, plus 12 more.
  EXPECT_EQ(kWebKit.size(), 143u + 20u + 12u);
  // With start position 0, rfind can match only at index 0, which makes this a prefix test.
  for (const std::string& name : kWebKit) EXPECT_EQ(name.rfind("WK", 0), 0u) << name;
}

TEST(EngineApiLists, BundleBindingsAreDeclaredFunctions) {
  const std::set<std::string> webKit(kWebKit.begin(), kWebKit.end());
  const std::set<std::string> script(kScript.begin(), kScript.end());
  ASSERT_EQ(kBundleFirst.size(), 15u);
  ASSERT_EQ(kBundleSecondWebKit.size() + kBundleSecondScript.size(), 26u);
  // Looks each bundle name up among the declared functions, so a name without a declaration fails
  // here and is printed.
  for (const std::string& name : kBundleFirst) EXPECT_TRUE(webKit.count(name)) << name;
  for (const std::string& name : kBundleSecondWebKit) EXPECT_TRUE(webKit.count(name)) << name;
  for (const std::string& name : kBundleSecondScript) EXPECT_TRUE(script.count(name)) << name;
  EXPECT_EQ(kBundleFirst.front(), "WKRetain");
  EXPECT_EQ(kBundleSecondScript.back(), "JSStringRelease");
}

TEST(EngineApiConstants, ValuesTheBrowserRelies) {
  EXPECT_EQ(kWKCacheModelDocumentBrowser, 1);
  EXPECT_EQ(kWKInjectAtDocumentStart, 0);
  EXPECT_EQ(kWKDidFirstVisuallyNonEmptyLayout, 2);
  EXPECT_EQ(kWKFrameNavigationTypeLinkClicked, 0);
  EXPECT_EQ(kWKProcessTerminationReasonCrash, 3);
  EXPECT_EQ(kWKFindOptionsCaseInsensitive | kWKFindOptionsWrapAround | kWKFindOptionsShowFindIndicator |
                kWKFindOptionsShowHighlight,
            0xD1);
  EXPECT_EQ(kWKContextMenuItemTagInspectElement, 57);
  EXPECT_EQ(kWKContextMenuItemTagCopyLinkWithHighlight, 101);
  EXPECT_EQ(kWKContextMenuItemBaseApplicationTag, 10000);
  EXPECT_EQ(kWKWebsiteAutoplayPolicyDeny, 3);
}

}  // namespace
