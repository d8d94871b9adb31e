#include "projection/otel/names.h"

#include "support/unicode.h"

namespace mq::projection::otel {
namespace {

std::string segment_with_case(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    const char32_t cp = unicode::decode_at(text, pos, len);
    pos += len;
    if (cp >= U'a' && cp <= U'z') {
      out.push_back(static_cast<char>(upper ? cp - U'a' + U'A' : cp));
    } else if (cp >= U'A' && cp <= U'Z') {
      out.push_back(static_cast<char>(upper ? cp : cp - U'A' + U'a'));
    } else if (cp >= U'0' && cp <= U'9') {
      out.push_back(static_cast<char>(cp));
    } else {
      out.push_back('_');
    }
  }
  if (out.empty()) return "_";
  if (out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
  return out;
}

}  // namespace

std::string otel_segment(std::string_view text) { return segment_with_case(text, false); }

std::string constant_name(std::string_view text) { return segment_with_case(text, true); }

}  // namespace mq::projection::otel
