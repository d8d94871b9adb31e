#include "evaluation/join_shape.h"

#include "evaluation/keyed_shape.h"

namespace mq {

std::optional<JoinShape> JoinShape::of(const expr::Quantifier& outer, const std::vector<std::string_view>& around) {
  const auto* inner = without_identities(*outer.condition).as<expr::Quantifier>();
  if (!inner || inner->variable == outer.variable) return std::nullopt;
  auto collection = RecordCollection::of(*inner->collection);
  if (!collection) return std::nullopt;
  std::vector<std::string_view> names = around;
  names.push_back(outer.variable);
  names.push_back(inner->variable);
  // The whole condition is the test, of a member of the outer item.
  auto test = key_test(*inner->condition, names);
  if (test) {
    if (test->value.binding != around.size() || !test->value.member) return std::nullopt;
    return JoinShape{inner, *collection, std::move(test->inner_key), std::move(*test->value.member), test->equal,
                     test->negations, std::nullopt};
  }
  // Among parts on the inner item alone: none reads the outer names, so
  // that the value's key alone tells one decision from another.
  names.pop_back();
  auto keyed = KeyedShape::of(*inner, names);
  if (!keyed || !keyed->outer.empty() || !keyed->both.empty()) return std::nullopt;
  const KeyTest& key = keyed->key;
  if (key.value.binding != around.size() || !key.value.member) return std::nullopt;
  JoinShape join{inner, *collection, key.inner_key, *key.value.member, key.equal, key.negations, std::nullopt};
  join.keyed = std::move(keyed);
  return join;
}

std::optional<LookupShape> LookupShape::of(const expr::Quantifier& q, const std::vector<std::string_view>& outer) {
  auto collection = RecordCollection::of(*q.collection);
  const auto* named = q.collection->as<expr::Variable>();
  if (!collection || !named || captured(named->name, outer)) return std::nullopt;
  // The use of an enclosing variable: substitution gives it to the
  // outermost binding it names that no inner binding of the same name
  // hides, the quantifier's own included.
  std::vector<std::string_view> names = outer;
  names.push_back(q.variable);
  auto test = key_test(*q.condition, names);
  if (!test) return std::nullopt;
  return LookupShape{*collection, std::move(test->inner_key), test->value.binding, std::move(test->value.member),
                     test->equal, test->negations};
}

}  // namespace mq
