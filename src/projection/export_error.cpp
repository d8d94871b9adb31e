/*
 * Forwards message() to whichever record the variant holds, through std::visit.
 */
#include "projection/export_error.h"

namespace mq::projection {

std::string ExportError::message() const {
  return std::visit([](const auto& e) { return e.message(); }, record);
}

}  // namespace mq::projection
