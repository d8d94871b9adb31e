/*
 * Gives each target format its display name; a value outside the enumerators falls back to "CALM".
 */
#include "graph/mapping.h"

namespace mq {

std::string_view target_format_name(TargetFormat f) {
  switch (f) {
    case TargetFormat::Calm: return "CALM";
    case TargetFormat::Kg: return "KG";
    case TargetFormat::Sbvr: return "SBVR";
    case TargetFormat::Protobuf: return "Protobuf";
  }
  return "CALM";
}

}  // namespace mq
