#include "formatter/format_config.h"

namespace mq::formatter {

std::string FormatError::message() const {
  std::string out = kind == Kind::Parse ? "Parse error: " : "Internal error: ";
  out += text;
  return out;
}

}  // namespace mq::formatter
