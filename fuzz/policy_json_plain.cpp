// The plain policy reader against the full one: on any text it accepts, the
// full reader accepts it too with an equal policy, and Policy::from_json
// gives the full reader's result or message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "policy/expression_json.h"
#include "policy/policy.h"
#include "policy/policy_json_plain.h"

namespace {

[[noreturn]] void disagree(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s on:\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Besides each field, it compares how the two expressions are written as JSON, so expressions
// equal under == but written differently still count as different.
bool same(const mq::Policy& a, const mq::Policy& b) {
  return a.id == b.id && a.name == b.name && a.ns == b.ns && a.version == b.version && a.modality == b.modality &&
         a.kind == b.kind && a.priority == b.priority && a.rationale == b.rationale && a.tags == b.tags &&
         a.expression == b.expression && mq::expression_to_json(a.expression) == mq::expression_to_json(b.expression);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The full reader is the reference that from_json and the plain reader are held to.
  auto full = mq::read_policy_in_full(text);
  auto got = mq::Policy::from_json(text);
  if (got.has_value() != full.has_value()) disagree("from_json and the full reader differ in success", text);
  // Messages are compared only when both fail; the check above already ensures they succeed or
  // fail together.
  if (!full && got.error().message() != full.error().message())
    disagree("from_json and the full reader differ in message", text);
  if (full && !same(*got, *full)) disagree("from_json and the full reader differ in the policy", text);
  // The plain reader may refuse anything, but every policy it accepts must match the full
  // reader's.
  if (auto plain = mq::read_plain_policy(text)) {
    if (!full) disagree("the plain reader accepts what the full reader refuses", text);
    if (!same(*plain, *full)) disagree("the plain and full readers differ in the policy", text);
  }
  auto e = mq::expression_from_json(text);
  auto e_full = mq::read_expression_in_full(text);
  if (e.has_value() != e_full.has_value()) disagree("expression_from_json and the full reader differ in success", text);
  // Here e holds a value whenever e_full does, because of the success check above.
  if (e_full && !(*e == *e_full)) disagree("expression_from_json and the full reader differ in the expression", text);
  if (!e_full && e.error().message() != e_full.error().message())
    disagree("expression_from_json and the full reader differ in message", text);
  return 0;
}
