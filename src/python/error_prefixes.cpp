/*
 * Maps each ErrorPrefix to its text by indexing one table in the enum's order. prefixed copies
 * that text and appends the message after it.
 */
#include "python/error_prefixes.h"

#include <iterator>

namespace mq::py {
namespace {

// In the order of ErrorPrefix.
constexpr std::string_view kPrefixes[] = {
    "Add entity error: ",      "Add resource error: ",     "Add flow error: ",
    "Add instance error: ",    "Add role error: ",         "Add relation error: ",
    "Add association error: ", "Add policy error: ",       "Invalid Policy JSON: ",
    "Policy evaluation error: ", "Parse error: ",          "Serialization error: ",
    "Invalid UUID: ",          "Invalid decimal value: ",  "Invalid timestamp: ",
    "Invalid result JSON: ",
    "Invalid config JSON: ",   "Invalid request JSON: ",   "Invalid facts JSON: ",
    "Authority error: ",       "Validation error: ",       "Evaluation error: ",
    "Invalid config: ",        "Invalid request: ",        "Invalid facts: ",
    "Environment error: ",
    "Invalid JSON: ",          "Import error: ",
    "Invalid pack JSON: ",     "Invalid old pack JSON: ",  "Invalid new pack JSON: ",
    "Invalid build input JSON: ", "Invalid options JSON: ", "Signing error: ",
    "Internal error: ",
};
// Catches a table with too many or too few entries, but not a reordered one.
static_assert(std::size(kPrefixes) == static_cast<size_t>(ErrorPrefix::Internal) + 1, "one prefix per kind");

}  // namespace

// Indexes by the enum's underlying value; Parse is 10 and gives "Parse error: ".
std::string_view error_prefix(ErrorPrefix prefix) { return kPrefixes[static_cast<size_t>(prefix)]; }

// For example, prefixed(ErrorPrefix::Parse, "bad token") yields "Parse error: bad token".
std::string prefixed(ErrorPrefix prefix, std::string_view message) {
  std::string out(error_prefix(prefix));
  out.append(message);
  return out;
}

}  // namespace mq::py
