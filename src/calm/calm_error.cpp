/*
 * Builds the user-facing text of a CalmError. It picks the template for the error's kind from a
 * table indexed by the enum's value, then fills the template's placeholders from the error's text
 * and id fields.
 */
#include "calm/calm_error.h"

#include <iterator>
#include <string_view>

#include "support/message_template.h"

namespace mq::calm {
namespace {

// One text per kind, in the order of CalmError::Kind: {t} is the text, {i}
// the id.
constexpr std::string_view kTexts[] = {
    "{t}",
    "Failed to parse CALM model: {t}",
    "Missing qel:regex for Pattern node",
    "Invalid pattern regex: {t}",
    "Missing qel:expression for constraint node",
    "Failed to parse policy expression: {t}",
    "Missing qel:entity_id in instance metadata",
    "Missing qel:resource_id in instance metadata",
    "Unknown entity ID: {i}",
    "Unknown resource ID: {i}",
    "Unknown source ID: {i}",
    "Unknown destination ID: {i}",
    "Ownership relationships should be modeled as Instances, not Simple relationships",
    "Association relationship must have source/destination parties",
    "Flow relationship must have source/destination parties",
    "Invalid quantity '{i}': {t}",
    "{t}",
    "Failed to serialize CALM model: {t}",
};
// The assertion ties the table's length to the enum. Adding a kind without a text, or a text
// without a kind, then fails to compile instead of shifting every later message or indexing past
// the table.
static_assert(std::size(kTexts) == CalmError::kKindCount, "one text per kind");

}  // namespace

std::string CalmError::message() const {
  const std::string_view form = kTexts[static_cast<size_t>(kind)];
  std::string out;
  fill_message(out, form, {{"t", text}, {"i", id}});
  return out;
}

}  // namespace mq::calm
