#include "formats/formats.h"

#include "formats/crystal/crystal.h"
#include "formats/wil/wil.h"
#include "formats/wzl/wzl.h"

namespace formats {

library::FormatTable Builtin() {
  static const library::Format kTable[] = {crystal::Row(), wzl::Row(), wil::Row()};
  return kTable;
}

}  // namespace formats
