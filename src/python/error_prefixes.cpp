#include "error_prefixes.h"

namespace mq::py {
namespace {

// In the order of ErrorPrefix.
constexpr std::string_view kPrefixes[] = {
    "Add entity error: ",      "Add resource error: ",     "Add flow error: ",
    "Add instance error: ",    "Add role error: ",         "Add relation error: ",
    "Add association error: ", "Add policy error: ",       "Invalid Policy JSON: ",
    "Policy evaluation error: ",
};

}  // namespace

std::string_view error_prefix(ErrorPrefix prefix) { return kPrefixes[static_cast<size_t>(prefix)]; }

std::string prefixed(ErrorPrefix prefix, std::string_view message) {
  std::string out(error_prefix(prefix));
  out.append(message);
  return out;
}

}  // namespace mq::py
