#include "drawn_cases.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "evaluation/evaluate_policy.h"
#include "evaluation/reference/evaluate.h"
#include "policy/expression_children.h"
#include "policy/expression_json.h"
#include "support/decimal.h"
#include "support/json_write.h"
#include "units/unit_registry.h"

namespace mq::drawn {

uint64_t Choices::next() {
  if (seeded_) {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  return at_ < bytes_.size() ? bytes_[at_++] : 0;
}

uint32_t Choices::below(uint32_t n) {
  if (n <= 1) return 0;
  return static_cast<uint32_t>(next() % n);
}

namespace {

// ------------------------------------------------------------------ values

// The members records hold and policies read. "k" and "j" are the keys
// policies join on; "level" and "mass" the members they compare and
// aggregate; "associations" is the member add_association rewrites.
constexpr const char* kAttributes[] = {"k", "j", "level", "mass", "associations", "timestamp"};
// Members a policy reads: the attributes, the records' own members, and
// one no record holds.
constexpr const char* kRead[] = {"k", "k", "k", "j", "j", "level", "level", "mass", "quantity",
                                 "name", "from_entity", "associations", "timestamp", "nope"};

json::Value quantity_object(const char* value, const char* unit) {
  json::Object o;
  o.emplace("__quantity_value", json::Value(value));
  o.emplace("__quantity_unit", json::Value(unit));
  return json::Value(std::move(o));
}

// Keys repeat: few of them, and two pairs whose texts meet (5 and "5",
// 1 and "1") or whose numbers meet (1 and 1.0).
json::Value draw_key(Choices& c) {
  switch (c.below(12)) {
    case 0: return json::Value("a");
    case 1: return json::Value("b");
    case 2: return json::Value("z");
    case 3: return json::Value(5);
    case 4: return json::Value("5");
    case 5: return json::Value(1);
    case 6: return json::Value(1.0);
    case 7: return json::Value("1");
    case 8: return json::Value();
    case 9: return json::Value(true);
    case 10: return json::Value("a");
    default: return json::Value("b");
  }
}

// Any value a member may hold: every kind, numbers at their limits.
json::Value draw_value(Choices& c) {
  switch (c.below(26)) {
    case 0: return json::Value();
    case 1: return json::Value(true);
    case 2: return json::Value(false);
    case 3: return json::Value(0);
    case 4: return json::Value(1);
    case 5: return json::Value(-3);
    case 6: return json::Value(static_cast<long long>((1ll << 53) + 1));
    case 7: return json::Value(std::numeric_limits<uint64_t>::max());
    case 8: return json::Value(2.5);
    case 9: return json::Value(-0.0);
    case 10: return json::Value(1e30);
    case 11: return json::Value(0.1);
    case 12: return json::Value("1.50");
    case 13: return json::Value("x");
    case 14: return json::Value("");
    case 15: return quantity_object("2", "kg");
    case 16: return quantity_object("2000", "g");
    case 17: return json::Value(json::Array{json::Value(1)});
    case 18: return json::Value(json::Array{json::Value(1.0)});
    case 19: {
      json::Object o;
      o.emplace("a", json::Value(1));
      return json::Value(std::move(o));
    }
    case 20: return json::Value("2024-06-01T11:30:00Z");
    case 21: return json::Value("not a time");
    case 22: return json::Value(5);
    case 23: return json::Value(1.0);
    case 24: return json::Value(2);
    default: return json::Value(1000);
  }
}

// The keys one case's records draw from: a few, so that they repeat, the
// last held only by flows now and then (an outer value no entity holds).
// A wide case gives its records distinct levels, so that one key's
// records fall in many classes of a compared member; a rounding case
// often gives levels and masses a small fraction or a large magnitude,
// whose sums may round in some order.
struct Palette {
  std::vector<json::Value> keys;
  // Entities draw keys [0, entity_end), flows [flow_begin, size): each
  // side may hold a key the other does not.
  size_t entity_end = 0, flow_begin = 0;
  bool wide = false;
  bool rounding = false;
};

Palette draw_palette(Choices& c) {
  Palette p;
  for (uint32_t n = 2 + c.below(3); n > 0; --n) p.keys.push_back(draw_key(c));
  p.entity_end = c.percent(50) ? p.keys.size() - 1 : p.keys.size();
  p.flow_begin = c.percent(50) ? 1 : 0;
  return p;
}

json::Value draw_member_value(Choices& c, std::string_view member, const Palette& palette, bool entity) {
  if (member == "k" || member == "j") {
    const size_t begin = entity ? 0 : palette.flow_begin, end = entity ? palette.entity_end : palette.keys.size();
    if (end > begin && c.percent(80)) return palette.keys[begin + c.below(static_cast<uint32_t>(end - begin))];
    return c.percent(75) ? draw_key(c) : draw_value(c);
  }
  if ((member == "level" || member == "mass") && palette.rounding && c.percent(40))
    return c.percent(50) ? json::Value(0.000001) : json::Value(1e25);
  if (member == "level" && palette.wide) return json::Value(static_cast<int>(c.below(1000)));
  if (member == "timestamp") {
    constexpr const char* stamps[] = {"2024-06-01T11:30:00Z", "2024-05-01T00:00:00Z", "2999-01-01T00:00:00Z",
                                      "not a time"};
    return c.percent(85) ? json::Value(c.pick(stamps)) : draw_value(c);
  }
  if (member == "level" && c.percent(50)) return json::Value(static_cast<int>(c.below(4)));
  return draw_value(c);
}

template <class Record>
void draw_attributes(Choices& c, Record& r, const Palette& palette, bool entity) {
  for (const char* name : kAttributes)
    if (c.percent(std::string_view(name) == "k"              ? 85
                  : std::string_view(name) == "associations" ? 10
                  : std::string_view(name) == "level" && palette.wide ? 95
                                                               : 45))
      r.set_attribute(name, draw_member_value(c, name, palette, entity));
}

// Entities' names are their places in the draw: a replacement keeps its
// entity's identifier.
Entity drawn_entity(Choices& c, size_t number, const Palette& palette) {
  Entity e("E" + std::to_string(number), "default");
  draw_attributes(c, e, palette, true);
  return e;
}

Uuid flow_id(size_t number) {
  Uuid id;
  id.bytes[0] = 0xf1;
  for (size_t i = 0; i < 8; ++i) id.bytes[15 - i] = static_cast<uint8_t>(number >> (8 * i));
  id.bytes[6] = 0x40;  // version 4
  id.bytes[8] = 0x80;
  return id;
}

Flow drawn_flow(Choices& c, size_t number, const std::vector<Uuid>& entities, const std::array<Uuid, 2>& resources,
                const Palette& palette) {
  constexpr const char* quantities[] = {"0", "1", "2.5", "-3", "1000", "0.1", "5", "1.0"};
  Flow f(resources[c.below(2)], entities[c.below(static_cast<uint32_t>(entities.size()))],
         entities[c.below(static_cast<uint32_t>(entities.size()))], *Decimal::parse(c.pick(quantities)));
  f.id = flow_id(number);
  draw_attributes(c, f, palette, false);
  return f;
}

// ---------------------------------------------------------------- policies

// A name bound around the part being drawn, and what it ranges over.
struct Bound {
  enum class Kind : uint8_t { Flow, Entity, Group, Value };
  std::string name;
  Kind kind;
};

constexpr size_t kDepth = 3;

class PolicyDraw {
 public:
  explicit PolicyDraw(Choices& c) : c_(c) {}

  // Most policies open with a quantifier over a graph collection whose
  // condition walks another (or a grouping of it), tied to the item by key
  // tests: the shapes the plan reads, drawn often enough that their
  // combinations meet.
  Expression policy() {
    if (c_.percent(25)) return condition(0);
    const bool flows = c_.percent(50);
    constexpr Quantifier qs[] = {Quantifier::ForAll, Quantifier::Exists, Quantifier::ForAll, Quantifier::ExistsUnique};
    const Quantifier q = c_.pick(qs);
    const std::string name = c_.percent(50) ? "f" : "o";
    names_.push_back({name, flows ? Bound::Kind::Flow : Bound::Kind::Entity});
    Expression walk = keyed_walk();
    if (c_.percent(25)) {
      Expression beside = c_.percent(50) ? comparison_on(name, 2) : Expression::literal(json::Value(c_.percent(50)));
      walk = c_.percent(50) ? Expression::binary(c_.percent(70) ? BinaryOp::And : BinaryOp::Or, std::move(walk), std::move(beside))
                            : Expression::binary(c_.percent(70) ? BinaryOp::And : BinaryOp::Or, std::move(beside), std::move(walk));
    }
    names_.pop_back();
    return Expression::quantifier(q, name, Expression::variable(flows ? "flows" : "entities"), std::move(walk));
  }

  // A part walking a graph collection, or a grouping of one, tied to the
  // names around by key tests.
  Expression keyed_walk() {
    const char* collection = c_.percent(50) ? "entities" : "flows";
    const Bound::Kind kind = collection[0] == 'e' ? Bound::Kind::Entity : Bound::Kind::Flow;
    switch (c_.below(10)) {
      case 0:
      case 1: return keyed_over(Expression::variable(collection), kind, collection[0] == 'e' ? "entity" : "flow");
      case 2: return grouping(2);
      default: {
        // A grouping whose condition walks each group by key tests.
        const std::string g = fresh_name();
        names_.push_back({g, kind});
        std::optional<Expression> filter;
        if (c_.percent(35)) filter = c_.percent(70) ? keyed_condition(3, 1 + c_.below(2)) : comparison_on(g, 3);
        Expression key = c_.percent(90) ? Expression::member_access(g, c_.percent(65) ? "k" : c_.percent(50) ? "j" : "level")
                                        : read_of(g, 3);
        names_.back().kind = Bound::Kind::Group;
        // Its condition walks the group keyed, or counts it whole.
        Expression cond = c_.percent(20) ? compared(Expression::aggregation(AggregateFunction::Count,
                                                                            Expression::variable(g), std::nullopt,
                                                                            std::nullopt))
                                         : keyed_over(Expression::variable(g), Bound::Kind::Value, "item");
        if (c_.percent(20)) cond = Expression::unary(UnaryOp::Not, std::move(cond));
        if (c_.percent(15)) cond = Expression::binary(c_.percent(50) ? BinaryOp::And : BinaryOp::Or, std::move(cond),
                                                      keyed_over(Expression::variable(g), Bound::Kind::Value, "item"));
        names_.pop_back();
        return Expression::group_by(g, Expression::variable(collection), std::move(filter), std::move(key),
                                    std::move(cond));
      }
    }
  }

  // A quantifier, an aggregation or a comprehension over `collection`
  // (its implicit item name `implicit`), its condition keyed.
  Expression keyed_over(Expression collection, Bound::Kind kind, const char* implicit) {
    const uint32_t leaves = c_.percent(60) ? 1 : 2 + c_.below(2);
    switch (c_.below(3)) {
      case 0: {
        constexpr Quantifier qs[] = {Quantifier::ForAll, Quantifier::Exists, Quantifier::ExistsUnique};
        const std::string name = fresh_name();
        names_.push_back({name, kind});
        Expression cond = keyed_condition(3, leaves);
        names_.pop_back();
        return Expression::quantifier(c_.pick(qs), name, std::move(collection), std::move(cond));
      }
      case 1: {
        constexpr AggregateFunction fs[] = {AggregateFunction::Count, AggregateFunction::Count, AggregateFunction::Count,
                                            AggregateFunction::Sum,   AggregateFunction::Min,   AggregateFunction::Max,
                                            AggregateFunction::Avg};
        const AggregateFunction f = c_.pick(fs);
        std::optional<std::string> field;
        if (f != AggregateFunction::Count || c_.percent(10))
          field = c_.percent(70) ? (c_.percent(50) ? "level" : "quantity") : c_.pick(kRead);
        names_.push_back({implicit, kind});
        Expression filter = keyed_condition(3, leaves);
        names_.pop_back();
        return compared(Expression::aggregation(f, std::move(collection), std::move(field), std::move(filter)));
      }
      default: {
        constexpr AggregateFunction fs[] = {AggregateFunction::Count, AggregateFunction::Sum, AggregateFunction::Max};
        const std::string name = fresh_name();
        names_.push_back({name, kind});
        Expression predicate = keyed_condition(3, leaves);
        Expression projection = c_.percent(15) ? literal()
                                               : Expression::member_access(name, c_.percent(60) ? "level" : c_.pick(kRead));
        names_.pop_back();
        return compared(Expression::aggregation_comprehension(c_.pick(fs), name, std::move(collection), std::nullopt,
                                                              std::move(predicate), std::move(projection), std::nullopt));
      }
    }
  }

  // An aggregation compared with a small number or a member of a name
  // around.
  Expression compared(Expression a) {
    constexpr BinaryOp ops[] = {BinaryOp::Equal, BinaryOp::NotEqual, BinaryOp::GreaterThan, BinaryOp::LessThanOrEqual,
                                BinaryOp::GreaterThanOrEqual, BinaryOp::Equal};
    Expression other = !names_.empty() && c_.percent(25)
                           ? Expression::member_access(outer_or_any(), c_.percent(50) ? "level" : "quantity")
                           : Expression::literal(c_.percent(85) ? json::Value(static_cast<int>(c_.below(3)))
                                                                : draw_value(c_));
    const BinaryOp op = c_.pick(ops);
    return c_.percent(75) ? Expression::binary(op, std::move(a), std::move(other))
                          : Expression::binary(op, std::move(other), std::move(a));
  }

  std::string outer_or_any() {
    for (const Bound& b : names_)
      if (b.kind == Bound::Kind::Flow || b.kind == Bound::Kind::Entity) return b.name;
    return names_.front().name;
  }

  Expression condition(size_t depth) {
    const bool deeper = depth < kDepth;
    const bool joined = inner_record() && outer_record();
    if (joined && c_.percent(55)) return keyed_condition(depth, 1 + c_.below(3));
    switch (c_.below(deeper ? 16 : 8)) {
      case 0:
      case 1: return comparison(depth);
      case 2:
      case 3:
        if (joined) return key_test();
        return comparison(depth);
      case 4: return Expression::literal(c_.percent(80) ? json::Value(c_.percent(50)) : draw_value(c_));
      case 5:
        if (joined) return Expression::binary(c_.percent(70) ? BinaryOp::And : BinaryOp::Or, key_test(), joined_part(depth));
        return comparison(depth);
      case 6: return connective(depth);
      case 7: return aggregate_compared(depth);
      case 8:
      case 9:
      case 10: return quantifier(depth + 1);
      case 11:
      case 12: return grouping(depth + 1);
      case 13: return connective(depth + 1);
      case 14: return aggregate_compared(depth + 1);
      default: return Expression::binary(BinaryOp::Or, Expression::unary(UnaryOp::Not, condition(depth + 1)),
                                         condition(depth + 1));  // an implication
    }
  }

 private:
  // A part beside a key test: another key test, a part on the item, a
  // part on the names around, or one on both.
  Expression joined_part(size_t depth) {
    switch (c_.below(5)) {
      case 0: return key_test();
      case 1: return comparison_on(inner_name(), depth);
      case 2: return comparison_on(outer_name(), depth);
      case 3: return comparison(depth);
      default: return Expression::binary(c_.percent(50) ? BinaryOp::And : BinaryOp::Or, key_test(), comparison(depth));
    }
  }

  // A tree of `leaves` parts under ANDs, ORs and NOTs: key tests, parts
  // on the item, on the names around, and on both.
  Expression keyed_condition(size_t depth, uint32_t leaves) {
    if (leaves > 1) {
      const uint32_t left = 1 + c_.below(leaves - 1);
      Expression a = keyed_condition(depth, left), b = keyed_condition(depth, leaves - left);
      Expression e = Expression::binary(c_.percent(65) ? BinaryOp::And : BinaryOp::Or, std::move(a), std::move(b));
      return c_.percent(10) ? Expression::unary(UnaryOp::Not, std::move(e)) : e;
    }
    switch (c_.below(10)) {
      case 0:
      case 1:
      case 2:
      case 3: return key_test();
      case 4:
      case 5: return comparison_on(inner_name(), depth);
      case 6: return comparison_on(outer_name(), depth);
      case 7:
      case 8: return both_compared();
      default: return c_.percent(50) ? Expression::literal(json::Value(c_.percent(50))) : condition(depth);
    }
  }

  // A comparison of a member of the item with a value of a name around,
  // which may fail (arithmetic on a text) or be null.
  Expression both_compared() {
    constexpr BinaryOp ops[] = {BinaryOp::Equal, BinaryOp::NotEqual, BinaryOp::LessThan, BinaryOp::GreaterThanOrEqual,
                                BinaryOp::GreaterThan};
    const std::string outer = outer_name();
    Expression mine = Expression::member_access(inner_name(), c_.percent(60) ? "level" : c_.pick(kRead));
    Expression theirs = c_.percent(50) ? bound_value(outer)
                                       : Expression::member_access(outer, c_.percent(60) ? "level" : c_.pick(kRead));
    const BinaryOp op = c_.pick(ops);
    return c_.percent(50) ? Expression::binary(op, std::move(mine), std::move(theirs))
                          : Expression::binary(op, std::move(theirs), std::move(mine));
  }

  Expression connective(size_t depth) {
    switch (c_.below(3)) {
      case 0: return Expression::binary(BinaryOp::And, condition(depth), condition(depth));
      case 1: return Expression::binary(BinaryOp::Or, condition(depth), condition(depth));
      default: return Expression::unary(UnaryOp::Not, condition(depth));
    }
  }

  // `item.k = outer.k` in any spelling: either side, a member access or
  // a dotted name, `=` or `!=`, under NOTs, a member of either side
  // chosen from the keys (or another member).
  Expression key_test() {
    const std::string inner = inner_name(), outer = outer_name();
    auto member = [&]() -> std::string {
      return c_.percent(85) ? std::string(c_.percent(80) ? "k" : "j") : std::string(c_.pick(kRead));
    };
    auto side = [&](const std::string& name, std::string m) {
      return c_.percent(75) ? Expression::member_access(name, std::move(m)) : Expression::variable(name + "." + m);
    };
    Expression a = side(inner, member());
    Expression b = c_.percent(85) ? side(outer, member()) : bound_value(outer);
    const BinaryOp op = c_.percent(65) ? BinaryOp::Equal : BinaryOp::NotEqual;
    Expression test = c_.percent(50) ? Expression::binary(op, std::move(a), std::move(b))
                                     : Expression::binary(op, std::move(b), std::move(a));
    for (uint32_t n = c_.below(4) == 0 ? 1 + c_.below(2) : 0; n > 0; --n) test = Expression::unary(UnaryOp::Not, std::move(test));
    return test;
  }

  // A value read of a bound name that may fail: arithmetic on its member.
  Expression bound_value(const std::string& name) {
    constexpr BinaryOp ops[] = {BinaryOp::Multiply, BinaryOp::Plus, BinaryOp::Minus, BinaryOp::Divide};
    Expression m = Expression::member_access(name, c_.percent(50) ? "level" : "k");
    Expression other = Expression::literal(c_.percent(70) ? json::Value(1) : draw_value(c_));
    const BinaryOp op = c_.pick(ops);
    return c_.percent(50) ? Expression::binary(op, std::move(m), std::move(other))
                          : Expression::binary(op, std::move(other), std::move(m));
  }

  Expression comparison(size_t depth) {
    if (!names_.empty() && c_.percent(80)) return comparison_on(names_[c_.below(static_cast<uint32_t>(names_.size()))].name, depth);
    return comparison_on("", depth);
  }

  // A comparison, one side reading `name` (none: any value).
  Expression comparison_on(const std::string& name, size_t depth) {
    constexpr BinaryOp ops[] = {BinaryOp::Equal,       BinaryOp::NotEqual,         BinaryOp::GreaterThan,
                                BinaryOp::LessThan,    BinaryOp::GreaterThanOrEqual, BinaryOp::LessThanOrEqual,
                                BinaryOp::Equal,       BinaryOp::NotEqual,         BinaryOp::GreaterThanOrEqual,
                                BinaryOp::Contains,    BinaryOp::StartsWith,       BinaryOp::EndsWith,
                                BinaryOp::Matches,     BinaryOp::Before,           BinaryOp::After,
                                BinaryOp::HasRole};
    const BinaryOp op = c_.pick(ops);
    Expression left = name.empty() ? value(depth) : read_of(name, depth);
    Expression right = c_.percent(50) ? value(depth) : literal();
    if (c_.percent(30)) std::swap(left, right);
    return Expression::binary(op, std::move(left), std::move(right));
  }

  // A member of `name`, or arithmetic over one.
  Expression read_of(const std::string& name, size_t depth) {
    Expression m = c_.percent(85) ? Expression::member_access(name, c_.pick(kRead))
                                  : Expression::variable(name + "." + c_.pick(kRead));
    if (c_.percent(80)) return m;
    constexpr BinaryOp ops[] = {BinaryOp::Plus, BinaryOp::Minus, BinaryOp::Multiply, BinaryOp::Divide};
    return Expression::binary(c_.pick(ops), std::move(m), c_.percent(60) ? literal() : value(depth));
  }

  Expression literal() {
    switch (c_.below(10)) {
      case 0: return Expression::quantity(*Decimal::parse(c_.percent(50) ? "2" : "500"), c_.percent(50) ? "kg" : "g");
      case 1: return Expression::literal(json::Value(0));
      case 2: return Expression::literal(draw_key(c_));
      default: return Expression::literal(draw_value(c_));
    }
  }

  Expression value(size_t depth) {
    switch (c_.below(depth < kDepth ? 12 : 8)) {
      case 0:
      case 1:
      case 2: return literal();
      case 3:
      case 4:
        if (!names_.empty()) return read_of(names_[c_.below(static_cast<uint32_t>(names_.size()))].name, depth);
        return literal();
      case 5: return Expression::variable(c_.percent(50) ? "loose" : "flows.k");
      case 6: return Expression::unary(UnaryOp::Negate, literal());
      case 7: {
        constexpr BinaryOp ops[] = {BinaryOp::Plus, BinaryOp::Minus, BinaryOp::Multiply, BinaryOp::Divide};
        return Expression::binary(c_.pick(ops), literal(), literal());
      }
      case 8:
      case 9: return aggregation(depth + 1);
      case 10: return comprehension(depth + 1);
      default: return Expression::cast(value(depth + 1), c_.percent(50) ? "g" : "kg");
    }
  }

  // A collection: a graph collection, a group bound around, an array.
  std::pair<Expression, Bound::Kind> collection() {
    std::vector<const Bound*> groups;
    for (const Bound& b : names_)
      if (b.kind == Bound::Kind::Group) groups.push_back(&b);
    if (!groups.empty() && c_.percent(55))
      return {Expression::variable(groups[c_.below(static_cast<uint32_t>(groups.size()))]->name), Bound::Kind::Value};
    switch (c_.below(12)) {
      case 0: {
        json::Array items;
        for (uint32_t n = c_.below(4); n > 0; --n) {
          json::Object o;
          o.emplace("k", draw_key(c_));
          if (c_.percent(50)) o.emplace("level", draw_value(c_));
          items.push_back(c_.percent(80) ? json::Value(std::move(o)) : draw_value(c_));
        }
        return {Expression::literal(json::Value(std::move(items))), Bound::Kind::Value};
      }
      case 1: return {Expression::variable(c_.percent(50) ? "resources" : "nope"), Bound::Kind::Value};
      case 2:
      case 3:
      case 4:
      case 5: return {Expression::variable("entities"), Bound::Kind::Entity};
      default: return {Expression::variable("flows"), Bound::Kind::Flow};
    }
  }

  std::string fresh_name() {
    constexpr const char* names[] = {"f", "e", "o", "i", "x", "y"};
    // Now and then a name already bound: the inner binding shadows it.
    if (c_.percent(8) && !names_.empty()) return names_[c_.below(static_cast<uint32_t>(names_.size()))].name;
    for (int tries = 0; tries < 8; ++tries) {
      std::string n = c_.pick(names);
      if (std::none_of(names_.begin(), names_.end(), [&](const Bound& b) { return b.name == n; })) return n;
    }
    return "v" + std::to_string(names_.size());
  }

  Expression quantifier(size_t depth) {
    constexpr Quantifier qs[] = {Quantifier::ForAll, Quantifier::Exists, Quantifier::ExistsUnique, Quantifier::ForAll,
                                 Quantifier::Exists};
    const Quantifier q = c_.pick(qs);
    auto [coll, kind] = collection();
    const std::string name = fresh_name();
    names_.push_back({name, kind});
    Expression cond = condition(depth);
    names_.pop_back();
    return Expression::quantifier(q, name, std::move(coll), std::move(cond));
  }

  Expression grouping(size_t depth) {
    auto [coll, kind] = collection();
    const std::string name = fresh_name();
    names_.push_back({name, kind});
    std::optional<Expression> filter;
    if (c_.percent(30)) filter = c_.percent(50) && outer_record() ? key_test() : comparison_on(name, depth);
    Expression key = c_.percent(85) ? Expression::member_access(name, c_.percent(60) ? "k" : c_.pick(kRead))
                                    : value(depth);
    names_.back().kind = Bound::Kind::Group;
    Expression cond = condition(depth);
    names_.pop_back();
    return Expression::group_by(name, std::move(coll), std::move(filter), std::move(key), std::move(cond));
  }

  Expression aggregation(size_t depth) {
    constexpr AggregateFunction fs[] = {AggregateFunction::Count, AggregateFunction::Count, AggregateFunction::Sum,
                                        AggregateFunction::Min,   AggregateFunction::Max,   AggregateFunction::Avg};
    const AggregateFunction f = c_.pick(fs);
    auto [coll, kind] = collection();
    std::string implicit = "item";
    if (const auto* v = coll.as<expr::Variable>()) {
      if (v->name == "flows") implicit = "flow";
      if (v->name == "entities") implicit = "entity";
      if (v->name == "resources") implicit = "resource";
    }
    std::optional<std::string> field;
    if (f != AggregateFunction::Count ? c_.percent(92) : c_.percent(20)) field = c_.pick(kRead);
    std::optional<Expression> filter;
    if (c_.percent(75)) {
      names_.push_back({implicit, kind});
      filter = condition(depth);
      names_.pop_back();
    }
    return Expression::aggregation(f, std::move(coll), std::move(field), std::move(filter));
  }

  Expression comprehension(size_t depth) {
    constexpr AggregateFunction fs[] = {AggregateFunction::Count, AggregateFunction::Sum, AggregateFunction::Min,
                                        AggregateFunction::Max, AggregateFunction::Avg};
    const AggregateFunction f = c_.pick(fs);
    auto [coll, kind] = collection();
    const std::string name = fresh_name();
    std::optional<WindowSpec> window;
    if (c_.percent(20)) {
      constexpr const char* units[] = {"days", "hours", "Minutes", "weeks"};
      window = WindowSpec{c_.percent(90) ? 1 + c_.below(40) : std::numeric_limits<uint64_t>::max(), c_.pick(units)};
    }
    names_.push_back({name, kind});
    Expression predicate = c_.percent(25) ? Expression::literal(json::Value(true)) : condition(depth);
    Expression projection = c_.percent(6)    ? keyed_by(name)
                            : c_.percent(15) ? literal()
                            : c_.percent(80) ? Expression::member_access(name, c_.pick(kRead))
                                             : read_of(name, depth);
    names_.pop_back();
    std::optional<std::string> unit;
    if (c_.percent(20)) unit = c_.percent(45) ? "g" : c_.percent(80) ? "kg" : "L";
    return Expression::aggregation_comprehension(f, name, std::move(coll), std::move(window), std::move(predicate),
                                                 std::move(projection), std::move(unit));
  }

  // A count or sum over a graph collection of the records whose key is
  // `name`'s: a part keyed by the item `name` binds, reading it through
  // its key alone.
  Expression keyed_by(const std::string& name) {
    const bool flows = c_.percent(50);
    const std::string item = flows ? "flow" : "entity";
    const std::string key = c_.percent(80) ? "k" : "j";
    Expression test = Expression::binary(c_.percent(75) ? BinaryOp::Equal : BinaryOp::NotEqual,
                                         Expression::member_access(item, key), Expression::member_access(name, key));
    if (c_.percent(30)) test = Expression::binary(c_.percent(70) ? BinaryOp::And : BinaryOp::Or, std::move(test),
                                                  comparison_on(item, kDepth));
    const bool count = c_.percent(60);
    std::optional<std::string> field;
    if (!count) field = c_.percent(60) ? "level" : c_.pick(kRead);
    return Expression::aggregation(count ? AggregateFunction::Count : AggregateFunction::Sum,
                                   Expression::variable(flows ? "flows" : "entities"), std::move(field),
                                   std::move(test));
  }

  // An aggregation or comprehension compared with a literal or a member.
  Expression aggregate_compared(size_t depth) {
    Expression a = c_.percent(65) ? aggregation(depth) : comprehension(depth);
    constexpr BinaryOp ops[] = {BinaryOp::Equal, BinaryOp::NotEqual, BinaryOp::GreaterThan, BinaryOp::LessThanOrEqual,
                                BinaryOp::GreaterThanOrEqual, BinaryOp::Equal};
    Expression other = !names_.empty() && c_.percent(35)
                           ? Expression::member_access(names_[c_.below(static_cast<uint32_t>(names_.size()))].name,
                                                       c_.percent(50) ? "level" : "quantity")
                           : Expression::literal(c_.percent(70) ? json::Value(static_cast<int>(c_.below(3)))
                                                                : draw_value(c_));
    const BinaryOp op = c_.pick(ops);
    return c_.percent(70) ? Expression::binary(op, std::move(a), std::move(other))
                          : Expression::binary(op, std::move(other), std::move(a));
  }

  static bool is_record(const Bound& b) {
    return b.kind == Bound::Kind::Flow || b.kind == Bound::Kind::Entity || b.kind == Bound::Kind::Value;
  }
  bool inner_record() const { return !names_.empty() && is_record(names_.back()); }
  bool outer_record() const {
    for (size_t i = 0; i + 1 < names_.size(); ++i)
      if (is_record(names_[i]) && names_[i].name != names_.back().name) return true;
    return false;
  }
  std::string inner_name() const { return names_.empty() ? "item" : names_.back().name; }
  std::string outer_name() {
    std::vector<const Bound*> outer;
    for (size_t i = 0; i + 1 < names_.size(); ++i)
      if (is_record(names_[i]) && names_[i].name != names_.back().name) outer.push_back(&names_[i]);
    if (outer.empty()) return "f";
    return outer[c_.below(static_cast<uint32_t>(outer.size()))]->name;
  }

  Choices& c_;
  std::vector<Bound> names_;
};

Policy policy_of(Expression e, Choices& c) {
  Policy p("P", "default", std::move(e));
  constexpr Modality modalities[] = {Modality::Obligation, Modality::Prohibition, Modality::Permission};
  p.modality = c.pick(modalities);
  return p;
}

// ------------------------------------------------------------------ outcomes

std::string describe(const PolicyExpected<PolicyEvaluation>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out = r->is_satisfied ? "satisfied" : "not satisfied";
  out += r->is_satisfied_tristate ? (*r->is_satisfied_tristate ? " (true)" : " (false)") : " (unknown)";
  for (const Violation& v : r->violations) out += "; " + v.name + ": " + v.message;
  return out;
}

std::string describe(const Write& w) {
  switch (w.kind) {
    case Write::Kind::AddEntity:
    case Write::Kind::ReplaceEntity: {
      json::Object attributes;
      for (const auto& [k, v] : w.entity->attributes) attributes.emplace(k, v);
      return std::string(w.kind == Write::Kind::AddEntity ? "add entity " : "replace entity ") + w.entity->name + " " +
             json::to_compact(json::Value(std::move(attributes)));
    }
    case Write::Kind::AddFlow: {
      json::Object attributes;
      for (const auto& [k, v] : w.flow->attributes) attributes.emplace(k, v);
      return "add flow " + w.flow->id.to_string().substr(30) + " quantity " + w.flow->quantity.to_string() + " " +
             json::to_compact(json::Value(std::move(attributes)));
    }
    case Write::Kind::AddAssociation: return "add association " + w.owner.to_string() + " -> " + w.owned.to_string();
    case Write::Kind::Mode: return w.three_valued ? "three-valued" : "two-valued";
  }
  return "";
}

// Roughly how many nodes the expansion makes: each walk's body once per
// item. The reference expands whole, so a walk nested in walks over
// large collections costs their product; the fuzzer steers to the
// largest of everything, where one case could take minutes.
uint64_t expansion_cost(const Expression& e, uint64_t items) {
  const Expression* collection = nullptr;
  if (const auto* q = e.as<expr::Quantifier>()) collection = q->collection.get();
  if (const auto* g = e.as<expr::GroupBy>()) collection = g->collection.get();
  if (const auto* a = e.as<expr::Aggregation>()) collection = a->collection.get();
  if (const auto* c = e.as<expr::AggregationComprehension>()) collection = c->collection.get();
  uint64_t body = 1;
  for (const ExprPtr* child : detail::child_slots(e))
    if (*child && child->get() != collection) body += expansion_cost(**child, items);
  if (!collection) return body;
  return std::min<uint64_t>(uint64_t{1} << 40, expansion_cost(*collection, items) + items * body);
}

constexpr uint64_t kMostExpansion = 400000;

void add_route(RouteTally& tally, const std::string& node, const std::string& way) {
  // A fold's route is named by the text before its reason.
  std::string name = way.substr(0, way.find(':'));
  if (node.size() >= 5 && node.compare(node.size() - 5, 5, " fold") == 0) name = kFoldPrefix + name;
  ++tally[name];
}

// Whether the trace shows `way` for a route of `row`: its name, or (a
// fold's) its name before the reason.
bool traced_as(const std::string& way, Route row) {
  const std::string_view name = route_name(row);
  return way == name || (way.size() > name.size() && way.starts_with(name) && way[name.size()] == ':');
}

}  // namespace

Expression draw_expression(Choices& choices) {
  PolicyDraw draw(choices);
  return draw.policy();
}

Case draw_case(Choices& c, bool reversed) {
  Case out;
  auto write = [&](Write w) { out.steps.emplace_back(std::move(w)); };
  const std::array<Uuid, 2> resources = {Resource("Steel", *lookup_unit("kg"), "default").id,
                                         Resource("Water", *lookup_unit("L"), "default").id};
  // The record order: entities and flows as drawn, or the reverse.
  // Now and then a collection large enough that a group holds many
  // classes of a compared member.
  Palette palette = draw_palette(c);
  palette.wide = c.percent(8);
  palette.rounding = c.percent(10);
  if (palette.wide) {
    palette.keys.resize(1 + c.below(2));
    palette.entity_end = palette.keys.size();
    palette.flow_begin = 0;
  }
  auto size = [&] { return palette.wide ? 16 + c.below(25) : c.percent(50) ? c.below(6) : c.below(13); };
  std::vector<Entity> entities;
  for (uint32_t n = size(), i = 0; i < n; ++i) entities.push_back(drawn_entity(c, i, palette));
  std::vector<Uuid> ids;
  for (const Entity& e : entities) ids.push_back(e.id);
  std::vector<Flow> flows;
  if (!ids.empty())
    for (uint32_t n = size(), i = 0; i < n; ++i) flows.push_back(drawn_flow(c, i, ids, resources, palette));
  if (reversed) {
    std::reverse(entities.begin(), entities.end());
    std::reverse(flows.begin(), flows.end());
  }
  for (Entity& e : entities) write(Write{.kind = Write::Kind::AddEntity, .entity = std::move(e)});
  for (Flow& f : flows) write(Write{.kind = Write::Kind::AddFlow, .flow = std::move(f)});
  if (c.percent(50)) write(Write{.kind = Write::Kind::Mode, .three_valued = true});

  size_t next_entity = ids.size(), next_flow = flows.size();
  std::vector<Policy> policies;
  const uint32_t evaluations = 1 + c.below(4);
  for (uint32_t i = 0; i < evaluations; ++i) {
    // The same policy again after a write, or a new one.
    if (policies.empty() || c.percent(40)) policies.push_back(policy_of(draw_expression(c), c));
    out.steps.emplace_back(Evaluate{policies[c.below(static_cast<uint32_t>(policies.size()))]});
    if (i + 1 == evaluations) break;
    switch (c.below(6)) {
      case 0: {
        Entity e = drawn_entity(c, next_entity++, palette);
        ids.push_back(e.id);
        write(Write{.kind = Write::Kind::AddEntity, .entity = std::move(e)});
        break;
      }
      case 1:
        if (!ids.empty()) write(Write{.kind = Write::Kind::AddFlow, .flow = drawn_flow(c, next_flow++, ids, resources, palette)});
        break;
      case 2:
        if (!ids.empty()) {
          // The same entity with other members: a member may change kind.
          const uint32_t which = c.below(static_cast<uint32_t>(ids.size()));
          Entity e = drawn_entity(c, which, palette);
          write(Write{.kind = Write::Kind::ReplaceEntity, .entity = std::move(e)});
        }
        break;
      case 3:
        if (!ids.empty())
          write(Write{.kind = Write::Kind::AddAssociation, .owner = ids[c.below(static_cast<uint32_t>(ids.size()))],
                      .owned = ids[c.below(static_cast<uint32_t>(ids.size()))]});
        break;
      case 4: write(Write{.kind = Write::Kind::Mode, .three_valued = c.percent(50)}); break;
      default: break;  // the same graph again
    }
  }
  return out;
}

std::vector<Case> many_binding_cases() {
  auto member = [](const char* name, const char* m) { return Expression::member_access(name, m); };
  auto cmp = [](BinaryOp op, Expression a, Expression b) { return Expression::binary(op, std::move(a), std::move(b)); };
  auto count = [](const char* group, std::optional<Expression> filter) {
    return Expression::aggregation(AggregateFunction::Count, Expression::variable(group), std::nullopt,
                                   std::move(filter));
  };
  std::vector<Case> out;
  // Forty entities of two keys and distinct levels, grouped one to a
  // group by name, a count of each group filtered by the key or a level
  // against the entity bound: each binding reads a level of its own.
  // Then seventy whose seven flags differ, grouped by name, filtered by
  // the key and every flag of the entity bound: seventy outcomes of the
  // names around.
  for (const uint32_t flags : {0u, 7u}) {
    Case c;
    c.sized_by_hand = true;
    const uint32_t n = flags ? 70 : 40;
    for (uint32_t i = 0; i < n; ++i) {
      Entity e("E" + std::to_string(i), "default");
      e.set_attribute("k", json::Value(i % 3 == 0 ? "a" : "b"));
      e.set_attribute("level", json::Value(static_cast<int>(i * 7 % 100)));
      for (uint32_t b = 0; b < flags; ++b)
        e.set_attribute("b" + std::to_string(b), json::Value(static_cast<int>((i >> b) & 1)));
      c.steps.emplace_back(Write{.kind = Write::Kind::AddEntity, .entity = std::move(e)});
    }
    Expression keyed = cmp(BinaryOp::Equal, member(flags ? "g" : "item", "k"), member("f", "k"));
    std::optional<Expression> filter;
    Expression condition = Expression::literal(json::Value(true));
    if (flags) {
      for (uint32_t b = 0; b < flags; ++b) {
        const std::string flag = "b" + std::to_string(b);
        keyed = cmp(BinaryOp::And, std::move(keyed),
                    cmp(BinaryOp::Or, cmp(BinaryOp::Equal, member("f", flag.c_str()), Expression::literal(json::Value(1))),
                        cmp(BinaryOp::GreaterThanOrEqual, member("g", flag.c_str()), Expression::literal(json::Value(0)))));
      }
      filter = std::move(keyed);
      condition = cmp(BinaryOp::GreaterThanOrEqual, count("g", std::nullopt), Expression::literal(json::Value(1)));
    } else {
      condition = cmp(BinaryOp::GreaterThanOrEqual,
                      count("g", cmp(BinaryOp::Or, std::move(keyed),
                                     cmp(BinaryOp::GreaterThanOrEqual, member("item", "level"), member("f", "level")))),
                      Expression::literal(json::Value(0)));
    }
    Expression grouping = Expression::group_by("g", Expression::variable("entities"), std::move(filter),
                                               member("g", "name"), std::move(condition));
    Policy p("P", "default", Expression::quantifier(Quantifier::ForAll, "f", Expression::variable("entities"),
                                                    std::move(grouping)));
    c.steps.emplace_back(Evaluate{std::move(p)});
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Case> key_group_sum_cases() {
  // Entities grouped by `bin`, each of a key `k` of its own but for "a",
  // which four groups hold one record of; a group's records share `j`.
  // A group's levels in walk order and their sum in either order, as the
  // walk gives it: past 28 digits a running sum rounds (1e25 + 0.000001
  // is 1e25), so that the first group's sum depends on its records' order
  // and three more are not the exact sums of their levels; the others
  // sum as decimals (0.1 + 0.2 is 0.3).
  struct Level {
    const char* k;
    json::Value level;
  };
  struct Bin {
    std::vector<Level> records;
    json::Value forward, reversed;
  };
  const std::vector<Bin> bins = {
      {{{"a", json::Value(1e25)}, {"k01", json::Value(-1e25)}, {"k02", json::Value(0.000001)}},
       json::Value(0.000001), json::Value(0)},
      {{{"k10", json::Value(0.000001)}, {"a", json::Value(1e25)}, {"k12", json::Value(0.000001)}},
       json::Value(1e25), json::Value(1e25)},
      {{{"k20", json::Value(2.5)}, {"a", json::Value("1.50")}, {"k22", json::Value(0.1)}}, json::Value(4.1),
       json::Value(4.1)},
      {{{"a", json::Value(1e25)}, {"k31", json::Value(0.000001)}, {"k32", json::Value(-1e25)}}, json::Value(0),
       json::Value(0)},
      {{{"k40", json::Value(1)}, {"k41", json::Value(0.000001)}}, json::Value(1.000001), json::Value(1.000001)},
      {{{"k50", json::Value(-3)}, {"k51", json::Value("0.25")}}, json::Value(-2.75), json::Value(-2.75)},
      {{{"k60", json::Value(7)}}, json::Value(7), json::Value(7)},
      {{{"k70", json::Value(0.1)}, {"k71", json::Value(0.2)}}, json::Value(0.3), json::Value(0.3)},
      {{{"k80", json::Value(1e25)}, {"k81", json::Value(1e25)}}, json::Value(2e25), json::Value(2e25)},
      {{{"k90", json::Value(0)}}, json::Value(0), json::Value(0)},
  };
  // The flows ask (k, j): "a" of most groups, so that its groups, holding
  // many records, are decided once and the group of `j` walked; or a key
  // one record holds (or none does), both keys' groups walked.
  const std::pair<const char*, uint32_t> asked[] = {
      {"a", 0},   {"a", 1},   {"a", 2},   {"a", 3},   {"a", 4},   {"a", 5},  {"a", 7},
      {"a", 8},   {"k01", 2}, {"k10", 7}, {"k22", 0}, {"k40", 8}, {"k90", 5}, {"z", 1}};
  auto member = [](const char* name, const char* m) { return Expression::member_access(name, m); };
  auto cmp = [](BinaryOp op, Expression a, Expression b) { return Expression::binary(op, std::move(a), std::move(b)); };
  auto number = [](double d) { return Expression::literal(json::Value(d)); };
  // count(g, item.k == f.k) <= 1 and (count(g, by_j) == 0 or sum(g, level, by_j) == f.mass),
  // by_j being item.j == f.j or item.mass > 1e30 (which no record's is).
  auto by_j = [&] {
    return cmp(BinaryOp::Or, cmp(BinaryOp::Equal, member("item", "j"), member("f", "j")),
               cmp(BinaryOp::GreaterThan, member("item", "mass"), number(1e30)));
  };
  Expression condition = cmp(
      BinaryOp::And,
      cmp(BinaryOp::LessThanOrEqual,
          Expression::aggregation(AggregateFunction::Count, Expression::variable("g"), std::nullopt,
                                  cmp(BinaryOp::Equal, member("item", "k"), member("f", "k"))),
          number(1)),
      cmp(BinaryOp::Or,
          cmp(BinaryOp::Equal,
              Expression::aggregation(AggregateFunction::Count, Expression::variable("g"), std::nullopt, by_j()),
              number(0)),
          cmp(BinaryOp::Equal,
              Expression::aggregation(AggregateFunction::Sum, Expression::variable("g"), "level", by_j()),
              member("f", "mass"))));
  const Policy policy("P", "default",
                      Expression::quantifier(Quantifier::ForAll, "f", Expression::variable("flows"),
                                             Expression::group_by("g", Expression::variable("entities"), std::nullopt,
                                                                  member("g", "bin"), std::move(condition))));
  const Uuid steel = Resource("Steel", *lookup_unit("kg"), "default").id;

  std::vector<Case> out;
  for (const bool reversed : {false, true}) {
    Case c;
    c.sized_by_hand = true;
    std::vector<Entity> entities;
    for (size_t b = 0; b < bins.size(); ++b)
      for (const Level& l : bins[b].records) {
        Entity& e = entities.emplace_back("E" + std::to_string(entities.size()), "default");
        e.set_attribute("bin", json::Value("p" + std::to_string(b)));
        e.set_attribute("k", json::Value(l.k));
        e.set_attribute("j", json::Value("j" + std::to_string(b)));
        e.set_attribute("level", l.level);
        e.set_attribute("mass", json::Value(0));
      }
    // The first group's 0.000001, raised and then restored.
    const Entity restored = entities[2];
    Entity raised = entities[2];
    raised.set_attribute("level", json::Value(0.000002));
    std::vector<Flow> flows;
    for (const auto& [k, bin] : asked) {
      Flow& f = flows.emplace_back(steel, entities.front().id, entities.back().id, *Decimal::parse("1"));
      f.id = flow_id(flows.size());
      f.set_attribute("k", json::Value(k));
      f.set_attribute("j", json::Value("j" + std::to_string(bin)));
      f.set_attribute("mass", reversed ? bins[bin].reversed : bins[bin].forward);
    }
    if (reversed) {
      std::reverse(entities.begin(), entities.end());
      std::reverse(flows.begin(), flows.end());
    }
    for (Entity& e : entities) c.steps.emplace_back(Write{.kind = Write::Kind::AddEntity, .entity = std::move(e)});
    for (Flow& f : flows) c.steps.emplace_back(Write{.kind = Write::Kind::AddFlow, .flow = std::move(f)});
    // Every flow's expectation met; then the first group's 0.000001 is
    // 0.000002, its sum forward no longer what its flows expect; then
    // back, the logic switched first.
    c.steps.emplace_back(Evaluate{policy});
    c.steps.emplace_back(Write{.kind = Write::Kind::ReplaceEntity, .entity = std::move(raised)});
    c.steps.emplace_back(Evaluate{policy});
    c.steps.emplace_back(Write{.kind = Write::Kind::ReplaceEntity, .entity = restored});
    c.steps.emplace_back(Write{.kind = Write::Kind::Mode, .three_valued = true});
    c.steps.emplace_back(Evaluate{policy});
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// A case sized by hand: the entities and flows written, then the policy
// asked in two-valued logic and again in three-valued.
Case written_then_asked(std::vector<Entity> entities, std::vector<Flow> flows, const Policy& policy) {
  Case c;
  c.sized_by_hand = true;
  for (Entity& e : entities) c.steps.emplace_back(Write{.kind = Write::Kind::AddEntity, .entity = std::move(e)});
  for (Flow& f : flows) c.steps.emplace_back(Write{.kind = Write::Kind::AddFlow, .flow = std::move(f)});
  c.steps.emplace_back(Evaluate{policy});
  c.steps.emplace_back(Write{.kind = Write::Kind::Mode, .three_valued = true});
  c.steps.emplace_back(Evaluate{policy});
  return c;
}

}  // namespace

std::vector<Case> unequal_key_best_cases() {
  // Entities of keys `k`, `j` and `w`, levels of many values; flows whose
  // keys some entities hold and some none, each asking the least or the
  // greatest level of the entities whose keys differ from its own, beside
  // what it holds (so some hold and some fail). Three unequal keys: a
  // group's records kept but for the candidates of two of them. One equal
  // key and one unequal, the second key null or absent on some entities:
  // a key's share of a group kept but for the second key's classes.
  auto member = [](const char* name, const char* m) { return Expression::member_access(name, m); };
  auto cmp = [](BinaryOp op, Expression a, Expression b) { return Expression::binary(op, std::move(a), std::move(b)); };
  auto best = [&](AggregateFunction function, Expression filter, const char* wanted) {
    return Policy("P", "default",
                  Expression::quantifier(
                      Quantifier::ForAll, "f", Expression::variable("flows"),
                      cmp(BinaryOp::Equal,
                          Expression::aggregation(function, Expression::variable("entities"), "level", std::move(filter)),
                          member("f", wanted))));
  };
  const Uuid steel = Resource("Steel", *lookup_unit("kg"), "default").id;
  std::vector<Case> out;
  for (const bool shares : {false, true})
    for (const AggregateFunction function : {AggregateFunction::Min, AggregateFunction::Max})
      for (const bool reversed : {false, true}) {
        // Each entity's keys and level as plain values (a null `j` or
        // level is -1, an absent `j` -2), to work out what each flow wants.
        struct Held {
          int k, j, w;
          double level;
          json::Value stored;
        };
        std::vector<Held> held;
        const uint32_t m = shares ? 93 : 70;
        const std::pair<double, json::Value> levels[] = {{7, json::Value(7)},       {0.5, json::Value(0.5)},
                                                         {12, json::Value(12)},     {-3, json::Value(-3)},
                                                         {7, json::Value(7.0)},     {2.25, json::Value("2.25")},
                                                         {-1, json::Value()},       {-8, json::Value(-8)}};
        for (uint32_t i = 0; i < m; ++i) {
          if (shares) {
            const auto& [level, stored] = levels[(i * 7) % std::size(levels)];
            const int j = i % 13 == 4 ? -1 : i % 13 == 9 ? -2 : static_cast<int>(i % 10);
            held.push_back({i % 31 == 7 ? 3 : static_cast<int>(i % 3), j, 0, stored.is_null() ? -1e300 : level, stored});
          } else {
            const double level = (i * 37) % 101 + 0.5;
            held.push_back({static_cast<int>(i % 7), static_cast<int>(i % 5), static_cast<int>(i % 6), level,
                            json::Value(level)});
          }
        }
        std::vector<Entity> entities;
        for (uint32_t i = 0; i < m; ++i) {
          Entity& e = entities.emplace_back("E" + std::to_string(i), "default");
          e.set_attribute("k", json::Value("K" + std::to_string(held[i].k)));
          if (held[i].j == -1) e.set_attribute("j", json::Value());
          else if (held[i].j >= 0) e.set_attribute("j", json::Value("J" + std::to_string(held[i].j)));
          if (!shares) e.set_attribute("w", json::Value(held[i].w));
          e.set_attribute("level", held[i].stored);
        }
        std::vector<Flow> flows;
        for (uint32_t i = 0; i < (shares ? 55u : 96u); ++i) {
          const int k = static_cast<int>(i % (shares ? 4 : 8)), j = static_cast<int>(i % (shares ? 11 : 6));
          const int cap = static_cast<int>(i % 7);
          std::optional<double> want;
          for (const Held& h : held) {
            const bool kept = shares ? h.k == k && h.j >= 0 && h.j != j && h.level > -1e299
                                     : h.k != k && h.j != j && h.w != cap;
            if (kept && (!want || (function == AggregateFunction::Min ? h.level < *want : h.level > *want)))
              want = h.level;
          }
          Flow& f = flows.emplace_back(steel, entities[i % m].id, entities[(i + 1) % m].id, *Decimal::parse("1"));
          f.id = flow_id(flows.size());
          f.set_attribute("k", json::Value("K" + std::to_string(k)));
          f.set_attribute("j", json::Value("J" + std::to_string(j)));
          f.set_attribute("cap", json::Value(cap));
          if (want) f.set_attribute("want", json::Value(*want));
        }
        if (reversed) {
          std::reverse(entities.begin(), entities.end());
          std::reverse(flows.begin(), flows.end());
        }
        Expression filter = cmp(BinaryOp::NotEqual, member("entity", "j"), member("f", "j"));
        if (shares) {
          filter = cmp(BinaryOp::And, cmp(BinaryOp::Equal, member("entity", "k"), member("f", "k")), std::move(filter));
        } else {
          filter = cmp(BinaryOp::And,
                       cmp(BinaryOp::And, cmp(BinaryOp::NotEqual, member("entity", "k"), member("f", "k")), std::move(filter)),
                       cmp(BinaryOp::NotEqual, member("entity", "w"), member("f", "cap")));
        }
        out.push_back(written_then_asked(std::move(entities), std::move(flows), best(function, std::move(filter), "want")));
      }
  return out;
}

std::vector<Case> unequal_key_sum_cases() {
  // Entities of keys `k` (seven values) and `j` (five), three levels and a
  // weight each; flows of keys some entities hold and some none, each
  // asking a sum or count over the entities whose keys differ from its
  // own (either or both) beside a level against its quantity: the records
  // of several keys in a part taken whole, by tiers of the key tests'
  // reads. Each flow wants what it gets, worked out here.
  auto member = [](const char* name, const char* m) { return Expression::member_access(name, m); };
  auto cmp = [](BinaryOp op, Expression a, Expression b) { return Expression::binary(op, std::move(a), std::move(b)); };
  auto unequal = [&](const char* item, BinaryOp join) {
    return cmp(join, cmp(BinaryOp::NotEqual, member(item, "k"), member("f", "k")),
               cmp(BinaryOp::NotEqual, member(item, "j"), member("f", "j")));
  };
  auto level_at_least = [&](const char* item) {
    return cmp(BinaryOp::GreaterThanOrEqual, member(item, "level"), member("f", "quantity"));
  };
  auto comprehension = [&](AggregateFunction function, Expression predicate) {
    return Expression::aggregation_comprehension(function, "c", Expression::variable("entities"), std::nullopt,
                                                 std::move(predicate), member("c", "w"), std::nullopt);
  };
  std::vector<std::pair<Expression, const char*>> asked;
  asked.emplace_back(Expression::aggregation(AggregateFunction::Sum, Expression::variable("entities"), "w",
                                             cmp(BinaryOp::And, unequal("entity", BinaryOp::Or), level_at_least("entity"))),
                     "want0");
  asked.emplace_back(comprehension(AggregateFunction::Count,
                                   cmp(BinaryOp::And, unequal("c", BinaryOp::And), level_at_least("c"))),
                     "want1");
  asked.emplace_back(Expression::aggregation(AggregateFunction::Count, Expression::variable("entities"), std::nullopt,
                                             cmp(BinaryOp::And, unequal("entity", BinaryOp::And), level_at_least("entity"))),
                     "want1");
  asked.emplace_back(
      comprehension(AggregateFunction::Sum,
                    cmp(BinaryOp::Or,
                        cmp(BinaryOp::Or, cmp(BinaryOp::LessThan, member("c", "level"), member("f", "quantity")),
                            cmp(BinaryOp::Equal, member("c", "k"), member("f", "k"))),
                        cmp(BinaryOp::Equal, member("c", "j"), member("f", "j")))),
      "want2");
  const Uuid steel = Resource("Steel", *lookup_unit("kg"), "default").id;
  const uint32_t m = 70, n = 96;
  std::vector<Case> out;
  for (const auto& [aggregate, wanted] : asked)
    for (const bool reversed : {false, true}) {
      std::vector<Entity> entities;
      for (uint32_t i = 0; i < m; ++i) {
        Entity& e = entities.emplace_back("E" + std::to_string(i), "default");
        e.set_attribute("k", json::Value("K" + std::to_string(i % 7)));
        e.set_attribute("j", json::Value("J" + std::to_string(i % 5)));
        e.set_attribute("level", json::Value(i % 3 + 0.5));
        e.set_attribute("w", json::Value(static_cast<int>(i)));
      }
      std::vector<Flow> flows;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = i % 8, j = i % 6, quantity = i % 4 + 1;
        int64_t want[3] = {0, 0, 0};
        for (uint32_t e = 0; e < m; ++e) {
          const bool k_differs = e % 7 != k, j_differs = e % 5 != j, at_least = e % 3 + 0.5 >= quantity;
          if ((k_differs || j_differs) && at_least) want[0] += e;
          if (k_differs && j_differs && at_least) ++want[1];
          if (!at_least || !k_differs || !j_differs) want[2] += e;
        }
        Flow& f = flows.emplace_back(steel, entities[i % m].id, entities[(i + 1) % m].id,
                                     *Decimal::parse(std::to_string(quantity)));
        f.id = flow_id(flows.size());
        f.set_attribute("k", json::Value("K" + std::to_string(k)));
        f.set_attribute("j", json::Value("J" + std::to_string(j)));
        for (int t = 0; t < 3; ++t) f.set_attribute("want" + std::to_string(t), json::Value(want[t]));
      }
      if (reversed) {
        std::reverse(entities.begin(), entities.end());
        std::reverse(flows.begin(), flows.end());
      }
      out.push_back(written_then_asked(
          std::move(entities), std::move(flows),
          Policy("P", "default",
                 Expression::quantifier(Quantifier::ForAll, "f", Expression::variable("flows"),
                                        cmp(BinaryOp::Equal, aggregate, member("f", wanted))))));
    }
  return out;
}

void apply(const Write& w, Graph& graph) {
  switch (w.kind) {
    case Write::Kind::AddEntity: (void)graph.add_entity(*w.entity); break;
    case Write::Kind::ReplaceEntity: graph.insert_unchecked(*w.entity); break;
    case Write::Kind::AddFlow: (void)graph.add_flow(*w.flow); break;
    case Write::Kind::AddAssociation: (void)graph.add_association(w.owner, w.owned, "owns"); break;
    case Write::Kind::Mode: graph.set_evaluation_mode(w.three_valued); break;
  }
}

namespace {

Graph with_resources() {
  Graph g;
  g.set_evaluation_mode(false);
  (void)g.add_resource(Resource("Steel", *lookup_unit("kg"), "default"));
  (void)g.add_resource(Resource("Water", *lookup_unit("L"), "default"));
  return g;
}

}  // namespace

std::optional<std::string> run_case(const Case& c, RouteTally* routes, RowTally* rows) {
  Graph live = with_resources();
  std::vector<const Write*> writes;
  for (const Step& step : c.steps) {
    if (const Write* w = std::get_if<Write>(&step)) {
      apply(*w, live);
      writes.push_back(w);
      continue;
    }
    const Policy& policy = std::get<Evaluate>(step).policy;
    if (!c.sized_by_hand &&
        expansion_cost(policy.expression, std::max(live.entity_count(), live.flow_count()) + 3) > kMostExpansion) {
      if (routes) ++(*routes)[kTooCostly];
      continue;
    }
    // Both logics: the second a mode switch on the graph under test.
    for (int logic = 0; logic < 2; ++logic) {
      if (logic == 1) live.set_evaluation_mode(!live.use_three_valued_logic());
      Graph fresh = with_resources();
      for (const Write* w : writes) apply(*w, fresh);
      fresh.set_evaluation_mode(live.use_three_valued_logic());
      EvaluationTrace trace;
      const std::string got = describe(evaluate_policy_traced(policy, live, trace));
      const std::string want = describe(evaluate_policy_by_expansion(policy, fresh));
      if (routes)
        for (const auto& [node, way] : trace.routes) add_route(*routes, node, way);
      if (trace.rows.size() != trace.routes.size())
        return "policy " + expression_to_json(policy.expression) + "\ntraced " + std::to_string(trace.routes.size()) +
               " routes but " + std::to_string(trace.rows.size()) + " rows\n";
      for (size_t i = 0; i < trace.rows.size(); ++i) {
        if (!traced_as(trace.routes[i].second, trace.rows[i]))
          return "policy " + expression_to_json(policy.expression) + "\ntraced " + trace.routes[i].first + ": " +
                 trace.routes[i].second + " for the row " + row_label(trace.rows[i]) + "\n";
        if (rows) ++(*rows)[trace.rows[i]];
      }
      if (got != want) {
        std::string out = "policy " + expression_to_json(policy.expression) + "\n";
        out += live.use_three_valued_logic() ? "three-valued\n" : "two-valued\n";
        for (const Write* w : writes) out += "  " + describe(*w) + "\n";
        out += "routes:";
        for (const auto& [node, way] : trace.routes) out += " [" + node.substr(0, 40) + ": " + way.substr(0, 30) + "]";
        out += "\ngot:  " + got + "\nwant: " + want + "\n";
        return out;
      }
    }
  }
  return std::nullopt;
}

std::string row_label(Route row) {
  const std::string_view name = route_name(row);
  size_t number = 0, of = 0;
  for (const RouteRow& r : route_rows()) {
    if (name != r.name) continue;
    ++of;
    if (r.route <= row) ++number;
  }
  return of > 1 ? std::string(name) + " " + std::to_string(number) : std::string(name);
}

const std::vector<std::string>& route_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const RouteRow& row : route_rows()) {
      std::string name = fold_row(row.route) ? kFoldPrefix + std::string(row.name) : std::string(row.name);
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
  }();
  return names;
}

}  // namespace mq::drawn
