/*
 * Gives FormatError its message, which is the stored text unchanged.
 */
#include "formatter/format_config.h"

namespace mq::formatter {

std::string FormatError::message() const { return text; }

}  // namespace mq::formatter
