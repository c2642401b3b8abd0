// A fake web engine for the bundle's native tests: the 33 engine and
// script-engine functions that the bundle binds, over simple objects that
// count their references, so that a missing or extra release fails a test.
// Scripts cannot run here: a script is recognised by its text and answered by
// a double that the test sets; an unknown script throws.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/engine_binding.h"

namespace vell::test {

struct FakeObject;
struct FakePage;
struct FakeFrame;
struct FakeContext;
struct FakeValue;

// What a script double gives back from a call: a value, or an exception.
struct CallOutcome {
  JSValueRef value = nullptr;
  bool threw = false;
};

class FakeEngine {
 public:
  using ScriptDouble = std::function<CallOutcome(FakeContext& context, const std::vector<JSValueRef>& arguments)>;

  FakeEngine();
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // The bundle's lookup of functions in the loaded engine libraries.
  static EngineFunction lookup(EngineLibrary library, const char* name);

  // ---- What the lookup finds.
  bool webKitLoaded = true;
  bool javaScriptCoreLoaded = true;
  std::set<std::string> missingNames;
  std::vector<std::string> lookedUp;  // every name asked for, in order

  // ---- Engine values the test hands to the bundle (released by the engine at its end).
  WKBundleRef bundle();
  WKTypeRef string(std::string_view text);
  WKTypeRef number();  // a value that is not a string

  // ---- Pages and frames.
  FakePage* createPage(std::optional<std::string> committedUrl);  // raises didCreatePage
  void destroyPage(FakePage* page);                               // raises willDestroyPage
  FakeFrame* addChildFrame(FakePage* page);
  void setCommittedUrl(FakePage* page, std::optional<std::string> url);
  void setProvisionalUrl(FakePage* page, std::optional<std::string> url);
  void removeMainFrame(FakePage* page);
  static FakeContext& mainContext(FakePage* page);
  static FakeContext& contextOf(FakeFrame* frame);
  static WKBundlePageRef ref(FakePage* page);
  bool hasFilterClient(FakePage* page) const;

  // ---- Bundle client calls.
  bool clientInstalled() const { return bundleClient_.has_value(); }
  void postBundleMessage(std::string_view name, WKTypeRef body);
  void postPageMessage(FakePage* page, std::string_view name, std::string_view body);
  void postPageMessageBody(FakePage* page, std::string_view name, WKTypeRef body);

  // A request from the page's main frame. Returns true when it may go
  // (also when the page has no filter client), false when cancelled.
  bool sendRequest(FakePage* page, std::string_view url);
  // The same with a URL whose host or path the test sets directly (none: the
  // engine has none to give).
  bool sendRequestTo(FakePage* page, std::optional<std::string> host, std::optional<std::string> path,
                     std::string_view url = "http://fake/");
  int filterCalls = 0;

  // ---- Script doubles.
  void setFunctionScript(std::string_view text, ScriptDouble call);
  void setProgram(std::string_view text, std::optional<std::string> completionString, bool throws = false);
  JSValueRef makeString(FakeContext& context, std::string_view text);
  JSValueRef makeUndefined(FakeContext& context);
  JSValueRef makeNumber(FakeContext& context, double number);
  // A value whose conversion to a string throws.
  JSValueRef makeUnconvertible(FakeContext& context);
  // Calls a function value (a reply function the bundle made) as a script would.
  JSValueRef call(FakeContext& context, JSValueRef function, const std::vector<JSValueRef>& arguments);
  static std::string textOf(JSValueRef value);
  std::vector<std::string> evaluatedScripts;

  // ---- What happened.
  bool failWorldCreation = false;
  bool failContext = false;
  int worldsCreated = 0;
  std::vector<std::pair<std::string, std::string>> postedMessages(FakePage* page) const;
  // Objects the bundle got from the engine and has not released (the script
  // world, which it keeps on purpose, does not count), and script strings.
  int unreleasedCopies() const;
  int unreleasedScriptStrings() const { return liveScriptStrings_; }

  // Internal: the engine functions reach the engine through this.
  static FakeEngine& current();
  FakeObject* adopt(FakeObject* object);
  void release(FakeObject* object);
  std::optional<WKBundleClientV1> bundleClient_;
  std::vector<std::unique_ptr<FakeValue>> values_;
  std::map<std::string, ScriptDouble, std::less<>> functionScripts_;
  struct Program {
    std::optional<std::string> completion;
    bool throws;
  };
  std::map<std::string, Program, std::less<>> programs_;
  int liveScriptStrings_ = 0;
  std::set<FakeObject*> live_;
  std::vector<FakeObject*> heldByTest_;
  FakeObject* bundle_ = nullptr;
  std::vector<std::unique_ptr<FakePage>> pages_;
  WKBundleScriptWorldRef world_ = nullptr;

 private:
  FakeValue* newValue(FakeContext* context);
};

// Script-side views of the fake objects.
struct FakeContext {
  FakeFrame* frame;
};

}  // namespace vell::test
