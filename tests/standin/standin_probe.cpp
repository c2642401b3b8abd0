// A program that makes one call the real engine would crash on, so that the
// stand-in's answer (a fault line and an access-violation exit) can be seen
// from outside: standin_probe <case> <log path>. Exit 0 means no fault.
#include <windows.h>

#include <cstring>

#include "tests/standin/engine_harness.h"

using namespace vell::standin::test;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  SetEnvironmentVariableA("VELL_STANDIN_LOG", argv[2]);
  Engine engine;
  if (!loadEngine(packagedEngineFolder(), engine)) return 3;
  const char* name = argv[1];
  if (std::strcmp(name, "release-null") == 0) {
    engine.WKRelease(nullptr);
  } else if (std::strcmp(name, "retain-null") == 0) {
    engine.WKRetain(nullptr);
  } else if (std::strcmp(name, "type-of-null") == 0) {
    engine.WKGetTypeID(nullptr);
  } else if (std::strcmp(name, "double-release") == 0) {
    WKStringRef string = engine.WKStringCreateWithUTF8CString("once");
    engine.WKRelease(string);
    engine.WKRelease(string);
  } else if (std::strcmp(name, "separator-release") == 0) {
    engine.WKRelease(engine.WKContextMenuItemSeparatorItem());
  } else if (std::strcmp(name, "memory-caches-without-completion") == 0) {
    WKWebsiteDataStoreRef store = engine.WKWebsiteDataStoreCreateNonPersistentDataStore();
    engine.WKWebsiteDataStoreRemoveMemoryCaches(store, nullptr, nullptr);
  } else if (std::strcmp(name, "network-cache-without-completion") == 0) {
    WKWebsiteDataStoreRef store = engine.WKWebsiteDataStoreCreateNonPersistentDataStore();
    engine.WKWebsiteDataStoreRemoveNetworkCache(store, nullptr, nullptr);
  } else if (std::strcmp(name, "wrong-type") == 0) {
    WKStringRef string = engine.WKStringCreateWithUTF8CString("not a page");
    WKURLRef url = engine.WKURLCreateWithUTF8CString("http://127.0.0.1/");
    engine.WKPageLoadURL(reinterpret_cast<WKPageRef>(string), url);
  } else if (std::strcmp(name, "exit-with-page") == 0) {
    // The browser ends with a page open: its content process must end too.
    WKContextRef context = engine.WKContextCreateWithConfiguration(engine.WKContextConfigurationCreate());
    WKPageConfigurationRef configuration = engine.WKPageConfigurationCreate();
    engine.WKPageConfigurationSetContext(configuration, context);
    RECT rect = {0, 0, 100, 100};
    engine.WKViewCreate(rect, configuration, nullptr);
    ExitProcess(0);
  } else if (std::strcmp(name, "harmless") == 0) {
    engine.WKRelease(engine.WKStringCreateWithUTF8CString("fine"));
  } else {
    return 4;
  }
  return 0;
}
