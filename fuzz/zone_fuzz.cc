// Zone files and footer rules from anywhere: the reader must stay inside
// the bytes it was given and end quickly; a footer rule can only give an
// offset its hh:mm:ss fields can say.
#include <cstdint>
#include <cstdlib>

#include "core/zone_offset.h"
#include "core/zone_rule.h"

namespace {

// Far past, the present, past 2038, far future and the ends of the range.
const int64_t kInstants[] = {INT64_MIN, -2208988800, 0, 1767225600, 2398291200, 4102444800, INT64_MAX};

// Standard offsets reach 24:59:59 either side; daylight time by default one
// hour further east.
void CheckRuleOffset(int32_t offset) {
  if (offset < -89999 || offset > 89999 + 3600) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int64_t now : kInstants) {
    (void)OffsetFromZoneData(data, size, now);  // any offset a type record holds
    int32_t offset = 0;
    if (OffsetFromZoneRule(reinterpret_cast<const char*>(data), size, now, &offset)) CheckRuleOffset(offset);
  }
  return 0;
}
