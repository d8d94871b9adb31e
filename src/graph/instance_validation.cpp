#include "graph/instance_validation.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "graph/graph.h"
#include "graph/position_index.h"
#include "support/json_write.h"
#include "support/hash_tables.h"
#include "support/time.h"
#include "support/unicode.h"
#include "support/uuid.h"

namespace mq {
namespace {

std::string compact(const json::Value& v) { return json::to_compact(v); }

bool is_int_value(const json::Value& v) {
  auto d = decimal_from_json_number(v);
  if (!d) return false;
  Decimal whole = d->normalized();
  return whole.scale() == 0 && whole.to_i64().has_value();
}

bool scalar_ok(ScalarType t, const json::Value& v) {
  switch (t) {
    case ScalarType::String: return v.is_string();
    case ScalarType::Int: return is_int_value(v);
    case ScalarType::Decimal: return decimal_from_json_number(v).has_value();
    case ScalarType::Bool: return v.is_bool();
    case ScalarType::Timestamp: return v.is_string() && parse_rfc3339(v.as_string()).has_value();
    case ScalarType::Uuid: return v.is_string() && parse_uuid(v.as_string()).has_value();
  }
  return false;
}

// The names a contract declares, in byte order.
std::vector<std::string_view> sorted_field_names(const EntityContract& contract) {
  std::vector<std::string_view> names;
  names.reserve(contract.fields.size());
  for (const auto& f : contract.fields) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The names of the instance's fields that `declared` (in byte order) lacks,
// in byte order, as the fields are kept.
std::vector<std::string> fields_not_in(const Instance& instance, const std::vector<std::string_view>& declared) {
  std::vector<std::string> out;
  for (const auto& [name, _] : instance.fields)
    if (!std::binary_search(declared.begin(), declared.end(), std::string_view(name))) out.push_back(name);
  return out;
}

uint64_t text_hash(std::string_view text) { return keyed_hash(text); }

// How many instances ahead the lookups of an instance are asked for, and
// from how many instances on the checks do so.
constexpr uint32_t kAhead = 8;
constexpr uint32_t kAheadFrom = 1u << 14;

// The text by which a reference names an instance of an entity with
// `contract`: its key value when that is a string, or its name when there
// is no contract; null when no text names it.
const std::string* reference_text(const Instance& inst, const EntityContract* contract) {
  if (!contract) return &inst.name;
  auto field = inst.fields.find(contract->key_field);
  if (field == inst.fields.end() || !field->second.is_string()) return nullptr;
  return &field->second.as_string();
}

// The entity of each entity instance, resolved once per validation run, and
// per referenced entity an index of the values a typed reference may name
// (the contract's key field, else the instance name), built on first use so
// that checking every reference stays linear in the instances. Text values
// are filed as positions in the graph's instances, so filing allocates
// nothing and keeps no copy.
class InstanceEntities {
 public:
  explicit InstanceEntities(const Graph& g) : graph_(g) {}
  std::optional<Uuid> entity_of(const Instance& inst) {
    // Instances mostly come in runs of one entity: the last answer is
    // checked before the cache, which would copy both names for its key.
    if (last_ && last_->first.first == inst.entity_type && last_->first.second == inst.ns) return last_->second;
    auto key = std::make_pair(inst.entity_type, inst.ns);
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, graph_.find_entity_in_namespace(inst.entity_type, inst.ns)).first;
    last_ = &*it;
    return it->second;
  }

  const Instance& instance_at(uint32_t position) const { return graph_.entity_instances().at(position).second; }

  // Whether the instance at a position is named by `text`. Each call is a
  // candidate compared (support/table_probes.h), however it was found.
  auto same_text(const EntityContract* contract, const std::string& text) const {
    return [this, contract, &text](uint32_t p) {
      CandidatesCompared::add(1);
      const std::string* t = reference_text(instance_at(p), contract);
      return t && *t == text;
    };
  }

  // Whether the instance at a position has `value`, equal as JSON, for the
  // contract's key field; a candidate compared, as above.
  auto same_key_value(const EntityContract& contract, const json::Value& value) const {
    return [this, &contract, &value](uint32_t p) {
      CandidatesCompared::add(1);
      const Instance& inst = instance_at(p);
      auto field = inst.fields.find(contract.key_field);
      return field != inst.fields.end() && field->second == value;
    };
  }

  // Whether an instance of `target` is named by `value`.
  bool resolves(const Uuid& target, const json::Value& value) {
    auto it = references_.find(target);
    if (it == references_.end()) it = references_.emplace(target, index_references(target)).first;
    const References& refs = it->second;
    if (value.is_string()) {
      // A string equals only a string of the same text.
      const std::string& text = value.as_string();
      return refs.texts.find(text_hash(text), same_text(refs.contract, text)).has_value();
    }
    if (!refs.contract) return false;
    return refs.others.find(value_hash(value), same_key_value(*refs.contract, value)).has_value();
  }

  // Whether `wire` is a member's wire value of the enum: the wires of each
  // enum met are filed once, so that checking n values against an enum of
  // m members reads a slot per value instead of every member.
  bool enum_has_wire(const EnumContract& contract, std::string_view wire) {
    auto it = wires_.find(&contract);
    if (it == wires_.end()) {
      TextViewSet wires;
      for (const auto& m : contract.members) wires.insert(m.wire);
      it = wires_.emplace(&contract, std::move(wires)).first;
    }
    return it->second.contains(wire);
  }

  // The names `contract` declares, in byte order.
  const std::vector<std::string_view>& declared_names(const EntityContract& contract) {
    auto it = declared_.find(&contract);
    if (it == declared_.end()) it = declared_.emplace(&contract, sorted_field_names(contract)).first;
    return it->second;
  }

  // Asks for the slots that checking `inst` will look up: the one of each
  // text it references by a field of its own, where that index exists.
  void prefetch_references(const Instance& inst, const EntityContract& contract) const {
    for (const auto& field : contract.fields) {
      if (field.field_type.kind() != FieldType::Kind::EntityRef) continue;
      auto value = inst.fields.find(field.name);
      if (value == inst.fields.end() || !value->second.is_string()) continue;
      if (auto it = references_.find(field.field_type.id()); it != references_.end())
        it->second.texts.prefetch(text_hash(value->second.as_string()));
    }
  }

  // Makes the instance at `position`, added to the graph since the indexes
  // were built, a candidate of the index of its entity, if that exists.
  void admit(uint32_t position) {
    const Instance& inst = instance_at(position);
    auto entity = entity_of(inst);
    if (!entity) return;
    auto it = references_.find(*entity);
    if (it != references_.end()) add(it->second, inst, position);
  }

 private:
  // Candidates by the text that names them, and those whose key value is
  // no text by its content (value_hash: values equal as JSON share it, and
  // arrays, objects, bools or numbers crafted alike still spread), so that
  // a reference reads its own slots whatever the values.
  struct References {
    const EntityContract* contract = nullptr;
    PositionIndex texts;   // by reference_text
    PositionIndex others;  // other key values
  };

  void add(References& refs, const Instance& inst, uint32_t position) {
    if (const std::string* text = reference_text(inst, refs.contract)) {
      refs.texts.insert_first(text_hash(*text), position, same_text(refs.contract, *text));
      return;
    }
    auto field = inst.fields.find(refs.contract->key_field);
    if (field != inst.fields.end())
      refs.others.insert_first(value_hash(field->second), position, same_key_value(*refs.contract, field->second));
  }

  // Each candidate's text is hashed, and its slot asked for, a few
  // candidates before it is filed, so that filing seldom waits on memory.
  References index_references(const Uuid& target) {
    References refs;
    refs.contract = graph_.entity_contract(target);
    const auto& instances = graph_.entity_instances();
    const auto n = static_cast<uint32_t>(instances.size());
    struct Ahead {
      bool candidate = false;
      const std::string* text = nullptr;
      uint64_t hash = 0;
    };
    std::array<Ahead, kAhead> ring;
    auto look = [&](uint32_t p) {
      Ahead a;
      const Instance& inst = instances.at(p).second;
      a.candidate = entity_of(inst) == target;
      if (a.candidate && (a.text = reference_text(inst, refs.contract))) {
        a.hash = text_hash(*a.text);
        refs.texts.prefetch(a.hash);
      }
      ring[p % kAhead] = a;
    };
    for (uint32_t p = 0; p < n && p < kAhead; ++p) look(p);
    for (uint32_t p = 0; p < n; ++p) {
      const Ahead a = ring[p % kAhead];
      if (p + kAhead < n) look(p + kAhead);
      if (!a.candidate) continue;
      if (a.text)
        refs.texts.insert_first(a.hash, p, same_text(refs.contract, *a.text));
      else
        add(refs, instances.at(p).second, p);
    }
    return refs;
  }

  using CacheEntry = std::pair<const std::pair<std::string, std::string>, std::optional<Uuid>>;

  const Graph& graph_;
  std::map<std::pair<std::string, std::string>, std::optional<Uuid>> cache_;
  const CacheEntry* last_ = nullptr;
  IdMap<References> references_;
  std::map<const EntityContract*, std::vector<std::string_view>> declared_;
  std::map<const EnumContract*, TextViewSet> wires_;
};

std::optional<std::string> check_value(const Graph& graph, InstanceEntities& entities, const FieldType& type,
                                       const json::Value& value) {
  switch (type.kind()) {
    case FieldType::Kind::Scalar:
      if (scalar_ok(type.scalar_type(), value)) return std::nullopt;
      return "does not satisfy its " + std::string(scalar_type_name(type.scalar_type())) + " type";
    case FieldType::Kind::Quantity: {
      if (!value.is_object()) return std::string("must be a quantity object");
      const json::Value* amount = value.find("value");
      if (!amount || !decimal_from_json(*amount)) return std::string("must have a decimal quantity value");
      const json::Value* unit = value.find("unit");
      if (!unit || !unit->is_string()) return std::string("must have a string quantity unit");
      return std::nullopt;
    }
    case FieldType::Kind::List: {
      if (!value.is_array()) return std::string("must be a list");
      const auto& items = value.as_array();
      for (size_t i = 0; i < items.size(); ++i)
        if (auto bad = check_value(graph, entities, type.element(), items[i]))
          return "list element " + std::to_string(i) + " " + *bad;
      return std::nullopt;
    }
    case FieldType::Kind::Enum: {
      if (!value.is_string()) return "must be a string wire value of enum '" + type.symbol() + "'";
      const EnumContract* contract = graph.enum_contract(type.symbol());
      if (!contract) return "references missing enum contract '" + type.symbol() + "'";
      if (entities.enum_has_wire(*contract, value.as_string())) return std::nullopt;
      return "value '" + value.as_string() + "' is not a member of enum '" + contract->name + "'";
    }
    case FieldType::Kind::EntityRef: {
      const Uuid& target = type.id();
      if (entities.resolves(target, value)) return std::nullopt;
      return "contains dangling typed reference " + compact(value) + " to entity " + target.to_string();
    }
  }
  return std::nullopt;
}

// The detail of a violated constraint, or nothing when it holds (or does
// not apply to this kind of value).
std::optional<std::string> check_constraint(const Graph& graph, const FieldConstraint& c, const json::Value& value) {
  using K = FieldConstraint::Kind;
  if (c.is_decimal_bound()) {
    auto v = decimal_from_json(value);
    if (!v) return std::nullopt;
    const std::string vs = v->to_string(), bs = c.bound.to_string();
    switch (c.kind) {
      case K::Min: if (*v < c.bound) return vs + " is below " + bs; break;
      case K::Max: if (*v > c.bound) return vs + " is above " + bs; break;
      case K::ExclusiveMin: if (*v <= c.bound) return vs + " is not greater than " + bs; break;
      case K::ExclusiveMax: if (*v >= c.bound) return vs + " is not less than " + bs; break;
      default: break;
    }
    return std::nullopt;
  }
  if (c.kind == K::MinLength || c.kind == K::MaxLength) {
    if (!value.is_string()) return std::nullopt;
    size_t n = unicode::char_count(value.as_string());
    if (c.kind == K::MinLength && n < c.count)
      return "length " + std::to_string(n) + " is below " + std::to_string(c.count);
    if (c.kind == K::MaxLength && n > c.count)
      return "length " + std::to_string(n) + " is above " + std::to_string(c.count);
    return std::nullopt;
  }
  if (c.kind == K::MinItems || c.kind == K::MaxItems) {
    if (!value.is_array()) return std::nullopt;
    size_t n = value.as_array().size();
    if (c.kind == K::MinItems && n < c.count)
      return "item count " + std::to_string(n) + " is below " + std::to_string(c.count);
    if (c.kind == K::MaxItems && n > c.count)
      return "item count " + std::to_string(n) + " is above " + std::to_string(c.count);
    return std::nullopt;
  }
  // pattern
  if (!value.is_string()) return std::nullopt;
  const Pattern* p = graph.get_pattern(c.pattern);
  if (!p) return "pattern " + c.pattern.to_string() + " is missing from the graph";
  auto matched = p->is_match(value.as_string());
  if (!matched) return "pattern evaluation failed: " + matched.error();
  if (!*matched) return "value '" + value.as_string() + "' does not match pattern '" + p->name() + "'";
  return std::nullopt;
}

}  // namespace

std::optional<Decimal> decimal_from_json_number(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  auto d = Decimal::parse(compact(v));
  if (!d) return std::nullopt;
  return *d;
}

std::optional<Decimal> decimal_from_json(const json::Value& v) {
  if (v.is_string()) {
    auto d = Decimal::parse(v.as_string());
    if (!d) return std::nullopt;
    return *d;
  }
  return decimal_from_json_number(v);
}

std::optional<std::string> check_field_value(const Graph& graph, const FieldType& type, const json::Value& value) {
  InstanceEntities entities(graph);
  return check_value(graph, entities, type, value);
}

std::vector<std::string> undeclared_field_names(const Instance& instance, const EntityContract& contract) {
  return fields_not_in(instance, sorted_field_names(contract));
}

namespace {

// Per contract, the instance that last used each key value. A string key is
// filed as the position of the first instance using it (its JSON text is
// rendered only for a message: two strings render alike only when equal),
// any other key by its compact JSON text.
struct KeysOfContract {
  PositionIndex strings;
  NumberMap<uint32_t, std::string> last_user;  // by first position, once a string key repeats
  TextMap<std::string> others;
};
using KeysSeen = IdMap<KeysOfContract>;

// Appends the messages about one instance, in check order. Its key is filed
// under its position in the graph; one without a position is checked
// against the filed keys only.
void check_instance(const Graph& graph, InstanceEntities& entities, KeysSeen& keys_seen, const Instance& inst,
                    std::optional<uint32_t> position, std::vector<std::string>& messages) {
  auto entity_id = entities.entity_of(inst);
  if (!entity_id) {
    messages.push_back("Entity instance '" + inst.name + "' references missing entity '" + inst.entity_type +
                       "' in namespace '" + inst.ns + "'");
    return;
  }
  const EntityContract* contract = graph.entity_contract(*entity_id);
  if (!contract) return;
  // The texts of the messages are built only when there is one to give.
  auto prefix = [&] { return "Entity instance '" + inst.name + "' "; };
  for (const auto& field : contract->fields) {
    auto it = inst.fields.find(field.name);
    if (it == inst.fields.end()) {
      if (!field.optional)
        messages.push_back(prefix() + "is missing required field '" + field.name + "' of entity '" +
                           contract->name + "'");
      continue;
    }
    auto field_prefix = [&] { return prefix() + "field '" + field.name + "' "; };
    if (auto bad = check_value(graph, entities, field.field_type, it->second)) {
      messages.push_back(field_prefix() + *bad);
      continue;
    }
    for (const auto& c : field.constraints)
      if (auto detail = check_constraint(graph, c, it->second))
        messages.push_back(field_prefix() + "violates its " + std::string(c.kind_name()) + " constraint: " + *detail);
  }
  for (const auto& name : fields_not_in(inst, entities.declared_names(*contract)))
    messages.push_back(prefix() + "has unknown field '" + name + "' for typed entity '" + contract->name + "'");
  auto key = inst.fields.find(contract->key_field);
  if (key != inst.fields.end()) {
    const json::Value& value = key->second;
    KeysOfContract& keys = keys_seen[contract->concept_id];
    auto repeated = [&](std::string& prior) {
      messages.push_back("Entity key field '" + contract->key_field + "' must be unique for entity '" +
                         contract->name + "': instances '" + prior + "' and '" + inst.name + "' both use " +
                         compact(value));
      prior = inst.name;
    };
    if (value.is_string()) {
      const std::string& text = value.as_string();
      auto same = [&](uint32_t p) {
        const std::string* t = reference_text(entities.instance_at(p), contract);
        return t && *t == text;
      };
      const uint64_t h = text_hash(text);
      if (auto first = keys.strings.find(h, same)) {
        auto [last, _] = keys.last_user.try_emplace(*first, entities.instance_at(*first).name);
        repeated(last->second);
      } else if (position) {
        keys.strings.insert_first(h, *position, same);
      }
    } else if (std::string rendered = compact(value); keys.others.count(rendered)) {
      repeated(keys.others[rendered]);
    } else {
      keys.others.emplace(std::move(rendered), inst.name);
    }
  }
}

// Asks for the slots that checking `inst` will look up, so that they are
// loaded by the time it is checked.
void prefetch_checks(const Graph& graph, InstanceEntities& entities, const KeysSeen& keys_seen,
                     const Instance& inst) {
  auto entity = entities.entity_of(inst);
  if (!entity) return;
  const EntityContract* contract = graph.entity_contract(*entity);
  if (!contract) return;
  entities.prefetch_references(inst, *contract);
  auto keys = keys_seen.find(contract->concept_id);
  auto key = inst.fields.find(contract->key_field);
  if (keys != keys_seen.end() && key != inst.fields.end() && key->second.is_string())
    keys->second.strings.prefetch(text_hash(key->second.as_string()));
}

}  // namespace

struct EntityInstanceChecker::State {
  explicit State(const Graph& g) : entities(g) {}
  InstanceEntities entities;
  KeysSeen keys_seen;
};

EntityInstanceChecker::EntityInstanceChecker(const Graph& graph)
    : graph_(graph), state_(std::make_unique<State>(graph)) {}
EntityInstanceChecker::~EntityInstanceChecker() = default;

std::vector<std::string> EntityInstanceChecker::check(const Instance& inst) {
  std::vector<std::string> messages;
  std::optional<uint32_t> position;
  if (auto p = graph_.entity_instances().position(inst.id)) {
    position = static_cast<uint32_t>(*p);
    state_->entities.admit(*position);
  }
  check_instance(graph_, state_->entities, state_->keys_seen, inst, position, messages);
  return messages;
}

Expected<void, std::vector<std::string>> Graph::validate_entity_instances() const {
  std::vector<std::string> messages;
  InstanceEntities entities(*this);
  KeysSeen keys_seen;
  const auto n = static_cast<uint32_t>(entity_instances().size());
  // Asking ahead costs a second look at each instance; it pays only once the
  // indexes outgrow the nearer caches.
  const uint32_t ahead = n >= kAheadFrom ? kAhead : 0;
  for (uint32_t p = 0; p < n; ++p) {
    if (ahead && p + ahead < n) prefetch_checks(*this, entities, keys_seen, entity_instances().at(p + ahead).second);
    check_instance(*this, entities, keys_seen, entity_instances().at(p).second, p, messages);
  }
  if (messages.empty()) return {};
  return unexpected(std::move(messages));
}

}  // namespace mq
