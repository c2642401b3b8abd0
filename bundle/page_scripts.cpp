/*
 * Maps each enumerator to the function that holds its text and passes the view on without copying.
 */
#include "bundle/page_scripts.h"

#include "bundle/page_script_texts.h"

namespace vell {

std::string_view pageScriptText(PageScript script) {
  switch (script) {
    case PageScript::SiteSnapshot: return siteSnapshotScript();
    case PageScript::StoragePage: return storagePageScript();
    case PageScript::StorageCatalog: return storageCatalogScript();
    case PageScript::CacheRemoval: return cacheRemovalScript();
    case PageScript::DomOperations: return domOperationsScript();
    case PageScript::MediaControl: return mediaControlScript();
    case PageScript::MediaObserver: return mediaObserverScript();
  }
  // Reached only by a value outside the enumerators; this view has null data and no terminator.
  return {};
}

}  // namespace vell
