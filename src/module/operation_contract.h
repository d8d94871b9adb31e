// The contract of one operation of an application (its intent, actor,
// access, records, state, effect, failures and strategies), and the
// application contract that gathers it with the typed records, enums and
// entity contracts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/contract/contracts.h"
#include "module/application_record.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {
namespace json { class Writer; }

enum class Direction : uint8_t { Inbound, Outbound, Internal };
enum class EffectKind : uint8_t { Creates, Mutates, Reads };
enum class TransactionKind : uint8_t { SingleAggregate, ReadOnly };
enum class FailureKind : uint8_t { InputValidation, Policy, MissingState, IdempotencyConflict, ConcurrencyConflict };
enum class EnforcementPoint : uint8_t { Precondition };

// The snake_case words of JSON and source ("inbound", "creates", ...).
std::string_view direction_name(Direction d);
std::string_view effect_kind_name(EffectKind e);
std::string_view transaction_kind_name(TransactionKind t);
std::string_view failure_kind_name(FailureKind k);
// The CamelCase form messages use ("InputValidation", ...).
std::string_view failure_kind_message_name(FailureKind k);
std::string_view enforcement_point_name(EnforcementPoint p);

// The value a snake_case word names, if any.
std::optional<EffectKind> effect_kind_from_name(std::string_view word);
std::optional<FailureKind> failure_kind_from_name(std::string_view word);

struct PolicyBinding {
  std::string failure_code;
  Uuid policy;  // a constraint policy
  EnforcementPoint enforcement_point = EnforcementPoint::Precondition;
};

struct FailureDeclaration {
  std::string code;  // lower_snake_case
  std::vector<FailureKind> kinds;
  std::string meaning;  // NFC
};

struct OperationActor {
  enum class Kind : uint8_t { Role, Anonymous };
  Kind kind = Kind::Anonymous;
  Uuid role;  // Role only
};

struct OperationAccess {
  enum class Kind : uint8_t { Public, PolicyGoverned };
  Kind kind = Kind::Public;
  std::vector<PolicyBinding> bindings;  // PolicyGoverned only, in source order
};

struct IdempotencyStrategy {
  enum class Kind : uint8_t { KeyedBy, Inherent, NotApplicable };
  Kind kind = Kind::Inherent;
  std::string field;        // KeyedBy
  std::string explanation;  // NotApplicable
};

struct ConcurrencyStrategy {
  enum class Kind : uint8_t { UniqueKey, OptimisticVersion, ReadSnapshot };
  Kind kind = Kind::ReadSnapshot;
  std::string field;  // UniqueKey, OptimisticVersion
};

struct OperationContract {
  std::string id;  // qualified id
  std::string name;
  std::string intent;
  Direction direction = Direction::Inbound;
  OperationActor actor;
  OperationAccess access;
  std::string input;   // qualified id of the input record
  std::string output;  // qualified id of the output record
  Uuid state;          // concept id of the state entity
  EffectKind effect = EffectKind::Reads;
  TransactionKind transaction = TransactionKind::ReadOnly;
  std::vector<FailureDeclaration> failures;
  IdempotencyStrategy idempotency;
  ConcurrencyStrategy concurrency;

  // Sixteen keys from "id" to "lifecycle"; evidence and lifecycle are
  // constants.
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;
};

// The types and operations of one application, each list sorted once the
// contract is complete.
struct ApplicationContract {
  std::vector<EnumContract> enums;
  std::vector<ApplicationRecord> records;
  std::vector<EntityContract> entities;
  std::vector<OperationContract> operations;

  // Enums, records and operations by id, entities by concept id text; byte
  // order.
  void sort();
  // {"enums", "records", "entities", "operations"}
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;
};

}  // namespace mq
