/*
 * Spells an error's name from the list that also builds the enumeration; any other value is a
 * defect.
 */
#include "common/error.h"

#include "common/defect.h"

namespace vell {

std::string_view errorName(Error error) {
  switch (error) {
#define VELL_ERROR_CASE(name) \
  case Error::name:           \
    return #name;
    VELL_ERROR_NAMES(VELL_ERROR_CASE)
#undef VELL_ERROR_CASE
  }
  defect("invalid error value");
}

}  // namespace vell
