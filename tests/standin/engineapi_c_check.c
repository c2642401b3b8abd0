/* The engine API headers are C declarations: they must compile as C too,
 * with the same record sizes. */
#include <stddef.h>

#define VELL_ENGINE_DECLARE_FUNCTIONS
#include "engineapi/engine_entry_points.h"

_Static_assert(sizeof(WKPageNavigationClientV1) == 192, "navigation client, version 1");
_Static_assert(sizeof(WKPageUIClientV6) == 512, "UI client, version 6");
_Static_assert(offsetof(WKPageUIClientV6, createNewPage) == 472, "createNewPage slot");
_Static_assert(sizeof(WKBundlePageResourceLoadClientV0) == 64, "bundle page resource-load client");

size_t vellEngineApiRecordSizeInC(void) { return sizeof(WKPageNavigationClientV1) + sizeof(WKContextDownloadClientV0); }
