/*
 * Decides which addresses may name a download's source: acceptable page addresses without a
 * backslash, stored ones included.
 */
#include "core/download_source.h"

#include "profile/address.h"

namespace vell {

bool isValidDownloadSource(std::string_view address) {
  return isAcceptableAddress(address) && address.find('\\') == std::string_view::npos;
}

bool isStorableDownloadSource(std::string_view address) { return isValidDownloadSource(address); }

}  // namespace vell
