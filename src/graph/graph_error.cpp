#include "graph/graph_error.h"

#include <iterator>
#include <string_view>

#include "support/message_template.h"

namespace mq {
namespace {

// One text per kind, in the order of GraphError::Kind: {s} is the subject,
// {n} the name, {ns} the namespace.
constexpr std::string_view kTexts[] = {
    "{s} with ID {n} already exists",
    "{s} not found",
    "{s} with ID {n} not found",
    "Pattern '{n}' already declared in namespace '{ns}'",
    "Entity instance '{n}' already exists",
    "Entity '{n}' not found in namespace '{ns}'",
    "Metric '{n}': `unit` must not be empty or whitespace-only.",
    "Metric '{n}': `severity` requires a `threshold` to compare against.",
    "Metric '{n}': refresh_interval must not be negative.",
    "Metric '{n}': window must not be negative.",
};
static_assert(std::size(kTexts) == GraphError::kKindCount, "one text per kind");

}  // namespace

std::string GraphError::message() const {
  const std::string_view text = kTexts[static_cast<size_t>(kind)];
  std::string out;
  fill_message(out, text, {{"s", subject}, {"n", name}, {"ns", ns}});
  return out;
}

}  // namespace mq
