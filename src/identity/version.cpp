/*
 * Returns the text the MARROWQUILL_VERSION macro expands to.
 */
#include "identity/version.h"

namespace mq {
const char* version() { return MARROWQUILL_VERSION; }
}  // namespace mq
