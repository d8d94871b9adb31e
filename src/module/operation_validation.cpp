// Phase two of operation validation: references, failures, strategies, the
// mapping of input and output onto the state entity, and policy bindings.
#include "module/operation_validation.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "module/executable_subset.h"
#include "module/field_resolution.h"
#include "support/hash_tables.h"
#include "support/unicode.h"

namespace mq::modules {

namespace {

using K = ast::OperationClause::Kind;
using DK = DiagnosticKind;

// The one clause of a group (phase one has made sure there is exactly one).
const ast::OperationClause& clause_of(const ast::OperationDecl& op, std::initializer_list<K> kinds) {
  // Returns the first clause whose kind is in `kinds`. Phase one guarantees exactly one match for
  // every group except failure.
  for (const auto& c : op.clauses)
    if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) return c;
  return op.clauses.front();  // unreachable after phase one
}

// Checks a single operation that phase one has already accepted. run resolves the effect, input,
// output and state into members that later checks read. Every problem goes to ds_, and a contract
// is built only if run added no diagnostic.
class OperationCheck {
 public:
  OperationCheck(const ResolutionContext& ctx, const ContractIndex& contracts, const DeclarationSite& site,
                 const ast::OperationDecl& op, const DiagnosticLocation& at, Diagnostics& ds)
      : ctx_(ctx), contracts_(contracts), site_(site), op_(op), at_(at), ds_(ds) {}

  // `codes` outlives this check and is shared with other operations, so a failure code is unique
  // across every operation checked with the same set.
  std::optional<OperationContract> run(FailureCodes& codes);

 private:
  void report(DK kind, std::string message) {
    ds_.push_back(ApplicationDiagnostic::located(kind, std::move(message), at_));
  }
  std::string of_operation() const { return " of operation '" + op_.name + "'"; }
  // Splits the written reference into qualifier and name, then resolves it from the operation's
  // own module.
  std::optional<SymbolHit> resolve(std::string_view reference) const {
    auto [qualifier, name] = split_reference(reference);
    return resolve_symbol_reference(ctx_, site_.module_index, qualifier, name);
  }
  // The concept id of the declaration a reference resolved to, as used in contract ids for roles,
  // entities and policies.
  Uuid concept_of(const SymbolHit& hit) const {
    return declaration_concept_id(ctx_, hit.site->module_index, hit.site->declaration_index);
  }

  std::vector<FailureDeclaration> read_failures();
  const ApplicationRecord* resolve_operation_record(std::string_view role, std::string_view reference);
  void resolve_state();
  void check_effect_target();
  std::vector<FailureKind> required_failure_kinds() const;
  void check_failures(const std::vector<FailureDeclaration>& failures, FailureCodes& codes);
  IdempotencyStrategy check_idempotency();
  ConcurrencyStrategy check_concurrency();
  void check_strategy_field(const std::string& field, bool int_required, bool state_required);
  void check_entity_key_input();
  void check_state_mapping();
  std::vector<PolicyBinding> check_bindings(const std::vector<FailureDeclaration>& failures);

  const ResolutionContext& ctx_;
  const ContractIndex& contracts_;
  const DeclarationSite& site_;
  const ast::OperationDecl& op_;
  const DiagnosticLocation& at_;
  Diagnostics& ds_;

  // Set by run before any check runs. The strategy, failure and mapping checks branch on it.
  EffectKind effect_ = EffectKind::Reads;
  // These point into contracts_ and are null when the reference failed or no contract is indexed
  // for it. Each check that needs one returns early or skips that part when it is null.
  const ApplicationRecord* input_ = nullptr;
  const ApplicationRecord* output_ = nullptr;
  const EntityContract* state_ = nullptr;
  // Set whenever the state resolves to a typed entity, even if contracts_ holds no contract for
  // it, so run can still record the concept id.
  std::optional<Uuid> state_id_;
  const DeclarationSite* state_site_ = nullptr;

  // The first field of each name in a list of fields, indexed when first
  // asked: the mapping checks look up one list's fields in another.
  struct FieldIndex {
    // Cached by the address of the list. Asking about a different vector clears and rebuilds the
    // map, and try_emplace keeps the first field of a repeated name. The map holds views of field
    // names, so the list must stay alive and unchanged while the index is used.
    const std::vector<FieldDeclaration>* of = nullptr;
    TextViewMap<const FieldDeclaration*> by_name;
    const FieldDeclaration* find(const std::vector<FieldDeclaration>& fields, std::string_view name) {
      if (of != &fields) {
        of = &fields;
        by_name.clear();
        for (const auto& f : fields) by_name.try_emplace(f.name, &f);
      }
      auto it = by_name.find(name);
      return it == by_name.end() ? nullptr : it->second;
    }
  };
  FieldIndex input_fields_, state_fields_;
  const FieldDeclaration* input_field(std::string_view name) { return input_fields_.find(input_->fields, name); }
  const FieldDeclaration* state_field(std::string_view name) { return state_fields_.find(state_->fields, name); }
};

// Unknown kind words are reported and dropped, so the failure keeps only its known kinds. Code and
// meaning are copied as written; run normalises the meanings only after all checks pass.
std::vector<FailureDeclaration> OperationCheck::read_failures() {
  std::vector<FailureDeclaration> failures;
  for (const auto& c : op_.clauses) {
    if (c.kind != K::Failure) continue;
    FailureDeclaration f;
    f.code = c.code;
    for (const auto& word : c.kinds) {
      if (auto kind = failure_kind_from_name(word))
        f.kinds.push_back(*kind);
      else
        report(DK::InvalidFailureDeclaration, "failure '" + c.code + "'" + of_operation() + " names unknown kind '" +
                                                  word + "'");
    }
    f.meaning = c.message;
    failures.push_back(std::move(f));
  }
  return failures;
}

// Reports once and returns null when the reference does not resolve or is not a record. Otherwise
// it returns contracts_.record's result; if that lookup is null, no diagnostic is added here.
const ApplicationRecord* OperationCheck::resolve_operation_record(std::string_view role, std::string_view reference) {
  const std::string written = std::string(role) + " '" + std::string(reference) + "'" + of_operation();
  auto hit = resolve(reference);
  if (!hit) {
    report(DK::UnknownContractReference, written + " does not resolve in the symbol table");
    return nullptr;
  }
  if (hit->kind != "record") {
    report(DK::OperationTypeMismatch, written + " resolves to " + std::string(hit->kind) + "; a record is required");
    return nullptr;
  }
  return contracts_.record(hit->site->qualified_id);
}

// Only an entity with a typed body becomes the state. A bodiless entity gets EffectStateMismatch,
// and a reference that does not resolve, or resolves to a non-entity, gets
// UnknownContractReference.
void OperationCheck::resolve_state() {
  const std::string& reference = clause_of(op_, {K::State}).reference;
  auto hit = resolve(reference);
  if (hit && hit->kind == "entity") {
    const auto* entity = std::get_if<ast::EntityDecl>(&declaration_at(ctx_, *hit->site));
    if (entity && entity->body) {
      state_site_ = hit->site;
      state_id_ = concept_of(*hit);
      state_ = contracts_.entity(*state_id_);
      return;
    }
    if (entity) {
      report(DK::EffectStateMismatch, "state '" + reference + "'" + of_operation() + " lacks a typed body");
      return;
    }
  }
  report(DK::UnknownContractReference, "state '" + reference + "'" + of_operation() + " does not resolve to an entity");
}

// Skipped when the state is unset, so a bad state yields one diagnostic rather than a second one
// about the effect target.
void OperationCheck::check_effect_target() {
  if (!state_) return;
  const std::string& target = clause_of(op_, {K::Effect}).reference;
  auto hit = resolve(target);
  if (!hit || hit->kind != "entity") {
    report(DK::UnknownContractReference,
           "effect target '" + target + "'" + of_operation() + " does not resolve to an entity");
    return;
  }
  // Compares qualified ids, so two differently written references to the same entity match.
  if (hit->site->qualified_id != state_site_->qualified_id)
    report(DK::EffectStateMismatch, "effect target '" + target + "'" + of_operation() + " differs from state '" +
                                        clause_of(op_, {K::State}).reference + "'");
}

// Derives the failure kinds that can actually occur. InputValidation is required if any input
// field has constraints. MissingState is required for mutates and reads, but not creates.
// IdempotencyConflict is required for keyed idempotency, and ConcurrencyConflict for unique or
// optimistic concurrency. Example: mutates with keyed idempotency and optimistic concurrency over
// unconstrained input needs MissingState, IdempotencyConflict and ConcurrencyConflict.
std::vector<FailureKind> OperationCheck::required_failure_kinds() const {
  std::vector<FailureKind> kinds;
  if (input_ && std::any_of(input_->fields.begin(), input_->fields.end(),
                            [](const FieldDeclaration& f) { return !f.constraints.empty(); }))
    kinds.push_back(FailureKind::InputValidation);
  if (effect_ == EffectKind::Mutates || effect_ == EffectKind::Reads) kinds.push_back(FailureKind::MissingState);
  if (clause_of(op_, {K::IdempotencyKeyed, K::IdempotencyInherent, K::IdempotencyNotApplicable}).kind ==
      K::IdempotencyKeyed)
    kinds.push_back(FailureKind::IdempotencyConflict);
  K concurrency = clause_of(op_, {K::ConcurrencyUnique, K::ConcurrencyOptimistic, K::ConcurrencyReadSnapshot}).kind;
  if (concurrency == K::ConcurrencyUnique || concurrency == K::ConcurrencyOptimistic)
    kinds.push_back(FailureKind::ConcurrencyConflict);
  return kinds;
}

// codes.insert runs for every failure, including malformed ones, so a repeated code is reported at
// its second occurrence, whether within this operation or across operations.
void OperationCheck::check_failures(const std::vector<FailureDeclaration>& failures, FailureCodes& codes) {
  std::vector<FailureKind> declared;
  for (const auto& f : failures) {
    if (!is_lower_snake_case(f.code))
      report(DK::InvalidFailureDeclaration,
             "failure code '" + f.code + "' in operation '" + op_.name + "' is not lower_snake_case");
    if (!codes.insert(f.code).second)
      report(DK::InvalidFailureDeclaration, "failure code '" + f.code + "' is not unique in the resolved closure");
    if (unicode::is_blank(f.meaning))
      report(DK::InvalidFailureDeclaration,
             "failure '" + f.code + "' in operation '" + op_.name + "' has an empty meaning");
    // A kind may sit on only one failure of the operation; each later failure repeating it is
    // reported.
    for (FailureKind k : f.kinds) {
      if (std::find(declared.begin(), declared.end(), k) != declared.end())
        report(DK::InvalidFailureDeclaration, "failure kind " + std::string(failure_kind_message_name(k)) +
                                                  " appears on more than one failure" + of_operation());
      else
        declared.push_back(k);
    }
  }
  // Every kind derived above must appear on some failure. Extra declared kinds are not reported.
  for (FailureKind k : required_failure_kinds())
    if (std::find(declared.begin(), declared.end(), k) == declared.end())
      report(DK::InvalidFailureDeclaration, "operation '" + op_.name + "' has a reachable " +
                                                std::string(failure_kind_message_name(k)) +
                                                " path with no declared failure code");
}

// The field must be a required scalar of the input. int_required also demands Int. state_required
// also demands a state field with an equal type that is not optional. Without an input nothing is
// checked, since the input's own diagnostic is already recorded.
void OperationCheck::check_strategy_field(const std::string& field, bool int_required, bool state_required) {
  if (!input_) return;
  const std::string subject = "strategy field '" + field + "'" + of_operation();
  const FieldDeclaration* f = input_field(field);
  // Returns at the first failure, so the Int and state checks only ever see a required scalar.
  if (!f || f->optional || f->field_type.kind() != FieldType::Kind::Scalar) {
    report(DK::InvalidStrategyReference, subject + " must be a required scalar input field");
    return;
  }
  if (int_required && f->field_type.scalar_type() != ScalarType::Int)
    report(DK::InvalidStrategyReference, subject + " must be a required int");
  if (state_required && state_) {
    const FieldDeclaration* s = state_field(field);
    if (!s || !(s->field_type == f->field_type) || s->optional)
      report(DK::InvalidStrategyReference, subject + " has no compatible required state field");
  }
}

// Write effects accept only keyed_by. Reads accept inherent, or not_applicable with reason
// "read_only". On a mismatch the strategy keeps its default kind, but the diagnostic stops run
// from building a contract.
IdempotencyStrategy OperationCheck::check_idempotency() {
  const auto& c = clause_of(op_, {K::IdempotencyKeyed, K::IdempotencyInherent, K::IdempotencyNotApplicable});
  const bool write = effect_ != EffectKind::Reads;
  IdempotencyStrategy s;
  if (c.kind == K::IdempotencyKeyed && write) {
    check_strategy_field(c.field, false, false);
    s.kind = IdempotencyStrategy::Kind::KeyedBy;
    s.field = c.field;
  } else if (c.kind == K::IdempotencyInherent && !write) {
    s.kind = IdempotencyStrategy::Kind::Inherent;
  } else if (c.kind == K::IdempotencyNotApplicable && !write) {
    if (c.reason != "read_only")
      report(DK::InvalidNotApplicable,
             "not_applicable reason '" + c.reason + "' on operation '" + op_.name + "' is not proven by its effect");
    s.kind = IdempotencyStrategy::Kind::NotApplicable;
    s.explanation = c.explanation;
  } else if (c.kind == K::IdempotencyNotApplicable) {
    report(DK::InvalidNotApplicable,
           "not_applicable idempotency on write operation '" + op_.name + "' has no reachable proof");
  } else {
    report(DK::InvalidStrategyReference,
           "idempotency strategy" + of_operation() + " falls outside the \xC2\xA7" "4 strategy/effect pairing");
  }
  return s;
}

// The pairing is one-to-one: creates with unique, whose field must also exist in the state;
// mutates with optimistic, which needs an Int field in the state; reads with read_snapshot.
ConcurrencyStrategy OperationCheck::check_concurrency() {
  const auto& c = clause_of(op_, {K::ConcurrencyUnique, K::ConcurrencyOptimistic, K::ConcurrencyReadSnapshot});
  ConcurrencyStrategy s;
  if (effect_ == EffectKind::Creates && c.kind == K::ConcurrencyUnique) {
    check_strategy_field(c.field, false, true);
    s.kind = ConcurrencyStrategy::Kind::UniqueKey;
    s.field = c.field;
  } else if (effect_ == EffectKind::Mutates && c.kind == K::ConcurrencyOptimistic) {
    check_strategy_field(c.field, true, true);
    s.kind = ConcurrencyStrategy::Kind::OptimisticVersion;
    s.field = c.field;
  } else if (effect_ == EffectKind::Reads && c.kind == K::ConcurrencyReadSnapshot) {
    s.kind = ConcurrencyStrategy::Kind::ReadSnapshot;
  } else {
    report(DK::InvalidStrategyReference,
           "concurrency strategy" + of_operation() + " falls outside the \xC2\xA7" "4 strategy/effect pairing");
  }
  return s;
}

// Callers reach this only with input_ and state_ both set. The input must carry the entity's key
// field as a required field.
void OperationCheck::check_entity_key_input() {
  const FieldDeclaration* f = input_field(state_->key_field);
  if (!f || f->optional)
    report(DK::EffectStateMismatch, "operation '" + op_.name + "' has no required input field matching entity key '" +
                                        state_->key_field + "'");
}

// For reads, only the key input is checked. For creates, each state field is matched against a
// same-named input field: constraints must match, and a required state field without a default
// needs a required input. For mutates, every input field except the key, the idempotency key and
// the version field must map to a same-shaped state field. For every effect, each output field
// must project a same-named, same-shaped state field.
void OperationCheck::check_state_mapping() {
  if (!input_ || !state_) return;
  auto incompatible = [&](const std::string& f) {
    report(DK::EffectStateMismatch, "input field '" + f + "'" + of_operation() + " is not compatible with its state field");
  };
  if (effect_ == EffectKind::Reads) {
    check_entity_key_input();
  } else if (effect_ == EffectKind::Creates) {
    for (const auto& s : state_->fields) {
      const FieldDeclaration* in = input_field(s.name);
      // Example: state field `count` is required with no default. An optional input `count` is
      // reported as an optional source, and a missing input `count` as unconstructible. If `count`
      // had a default, both cases would pass.
      const bool required_without_default = !s.optional && !s.default_value;
      if (in) {
        if (!same_constraints(*in, s))
          incompatible(s.name);
        else if (in->optional && required_without_default)
          report(DK::EffectStateMismatch, "optional input field '" + s.name + "' sources required state field" +
                                              of_operation() + " with no default");
      } else if (required_without_default) {
        report(DK::EffectStateMismatch,
               "create of operation '" + op_.name + "' cannot construct required state field '" + s.name + "'");
      }
    }
  } else {
    check_entity_key_input();
    const auto& idem = clause_of(op_, {K::IdempotencyKeyed, K::IdempotencyInherent, K::IdempotencyNotApplicable});
    const auto& conc = clause_of(op_, {K::ConcurrencyUnique, K::ConcurrencyOptimistic, K::ConcurrencyReadSnapshot});
    for (const auto& in : input_->fields) {
      // The key, the idempotency key and the version field are exempt from mapping, because they
      // identify or guard the change rather than set state.
      if (in.name == state_->key_field) continue;
      if (idem.kind == K::IdempotencyKeyed && in.name == idem.field) continue;
      if (conc.kind == K::ConcurrencyOptimistic && in.name == conc.field) continue;
      const FieldDeclaration* s = state_field(in.name);
      if (!s)
        report(DK::EffectStateMismatch,
               "mutate of operation '" + op_.name + "' contains unmapped input field '" + in.name + "'");
      else if (!same_field_shape(in, *s))
        incompatible(in.name);
    }
  }
  if (!output_) return;
  for (const auto& out : output_->fields) {
    const FieldDeclaration* s = state_field(out.name);
    if (!s || !same_field_shape(out, *s))
      report(DK::EffectStateMismatch, "output field '" + out.name + "'" + of_operation() +
                                          " cannot project a same-named compatible state field");
  }
}

// Public access has no bindings and returns empty before any scope is built.
std::vector<PolicyBinding> OperationCheck::check_bindings(const std::vector<FailureDeclaration>& failures) {
  std::vector<PolicyBinding> bindings;
  const auto& access = clause_of(op_, {K::AccessPublic, K::AccessPolicyGoverned});
  if (access.kind != K::AccessPolicyGoverned) return bindings;
  // The operation's fields and failure codes, gathered once for all its
  // bindings; each binding sets only where its policy's roles resolve.
  ExecutableScope scope{{}, std::nullopt, ctx_, 0};
  if (input_)
    for (const auto& f : input_->fields) scope.input_fields.insert(f.name);
  if (state_) {
    scope.state_fields.emplace();
    for (const auto& f : state_->fields) scope.state_fields->insert(f.name);
  }
  TextViewSet codes;
  for (const auto& f : failures) codes.insert(f.code);
  for (const auto& b : access.bindings) {
    const std::string bound = "policy '" + b.policy + "' bound by operation '" + op_.name + "'";
    // A non-precondition point is reported and the binding skipped, so the binding's policy is
    // never resolved.
    if (b.enforcement_point != "precondition") {
      report(DK::PolicyScopeError, "enforcement point '" + b.enforcement_point + "' on operation '" + op_.name +
                                       "' is reserved; only precondition is executable");
      continue;
    }
    auto hit = resolve(b.policy);
    if (!hit || hit->kind != "policy") {
      report(DK::PolicyScopeError, bound + " does not resolve");
      continue;
    }
    const auto& policy = std::get<ast::PolicyDecl>(declaration_at(ctx_, *hit->site));
    if (ast::policy_metadata(policy).kind != PolicyKind::Constraint)
      report(DK::PolicyScopeError, bound + " is not a constraint policy");
    // The policy expression is checked from the policy's own module, so this index is reset for
    // each binding.
    scope.policy_module = hit->site->module_index;
    for (const auto& reason : check_executable_subset(policy.expression, scope))
      report(DK::PolicyScopeError, bound + " is not evaluable: " + reason);
    // A binding may only name a failure code declared on this same operation.
    if (!codes.count(b.failure_code))
      report(DK::InvalidFailureDeclaration,
             "policy binding of operation '" + op_.name + "' names undeclared failure code '" + b.failure_code + "'");
    // The binding is kept even after reports on it. run still drops the whole contract, because
    // the diagnostic count grew.
    bindings.push_back(PolicyBinding{b.failure_code, concept_of(*hit)});
  }
  return bindings;
}

// Order matters here. The effect comes first because the checks read effect_. Input, output and
// state are resolved before anything that dereferences them, and the state before the effect
// target.
std::optional<OperationContract> OperationCheck::run(FailureCodes& codes) {
  // Any diagnostic added after this point, however minor, makes run return nullopt.
  const size_t before = ds_.size();
  std::vector<FailureDeclaration> failures = read_failures();

  const auto& effect_clause = clause_of(op_, {K::Effect});
  auto effect = effect_kind_from_name(effect_clause.word);
  // An unknown effect stops at once; no later check runs, so only that diagnostic and any
  // failure-kind diagnostics are recorded.
  if (!effect) {
    report(DK::MissingApplicationSemantics, "effect '" + effect_clause.word + "'" + of_operation() + " is unsupported");
    return std::nullopt;
  }
  effect_ = *effect;

  OperationActor actor;
  const std::string& actor_text = clause_of(op_, {K::Actor}).actor;
  if (actor_text != "anonymous") {
    auto hit = resolve(actor_text);
    if (hit && hit->kind == "role") {
      actor.kind = OperationActor::Kind::Role;
      actor.role = concept_of(*hit);
    } else {
      report(DK::UnknownContractReference, "actor '" + actor_text + "'" + of_operation() + " does not resolve to a role");
    }
  }

  input_ = resolve_operation_record("input", clause_of(op_, {K::Input}).reference);
  output_ = resolve_operation_record("output", clause_of(op_, {K::Output}).reference);
  resolve_state();
  check_effect_target();
  check_failures(failures, codes);
  IdempotencyStrategy idempotency = check_idempotency();
  ConcurrencyStrategy concurrency = check_concurrency();
  check_state_mapping();
  std::vector<PolicyBinding> bindings = check_bindings(failures);
  if (ds_.size() != before) return std::nullopt;

  OperationContract c;
  c.id = site_.qualified_id;
  c.name = unicode::nfc(op_.name);
  c.intent = unicode::nfc(clause_of(op_, {K::Intent}).text);
  // Phase one rejects every direction but inbound, so this is fixed.
  c.direction = Direction::Inbound;
  c.actor = std::move(actor);
  if (clause_of(op_, {K::AccessPublic, K::AccessPolicyGoverned}).kind == K::AccessPolicyGoverned) {
    c.access.kind = OperationAccess::Kind::PolicyGoverned;
    c.access.bindings = std::move(bindings);
  }
  c.input = input_ ? input_->id : std::string();
  c.output = output_ ? output_->id : std::string();
  // Falls back to the resolved concept id when no entity contract is indexed for the state.
  c.state = state_ ? state_->concept_id : state_id_.value_or(Uuid());
  c.effect = effect_;
  // Phase one has paired the transaction with the effect, so any word other than read_only here is
  // single_aggregate.
  c.transaction = clause_of(op_, {K::Transaction}).word == "read_only" ? TransactionKind::ReadOnly
                                                                       : TransactionKind::SingleAggregate;
  // Meanings are NFC-normalised only now; the blank check in check_failures ran on the raw text.
  for (auto& f : failures) f.meaning = unicode::nfc(f.meaning);
  c.failures = std::move(failures);
  c.idempotency = std::move(idempotency);
  c.concurrency = std::move(concurrency);
  return c;
}

}  // namespace

// Phase-one reasons are joined with "; " into one MissingApplicationSemantics diagnostic, and the
// function returns before any reference is resolved. Phase two thus runs only on operations whose
// clause groups are complete, which clause_of relies on.
std::optional<OperationContract> build_operation_contract(const ResolutionContext& ctx,
                                                          const ContractIndex& contracts,
                                                          const DeclarationSite& site, const ast::OperationDecl& op,
                                                          const DiagnosticLocation& at, FailureCodes& codes,
                                                          Diagnostics& diagnostics) {
  auto reasons = operation_readiness_reasons(op);
  if (!reasons.empty()) {
    std::string message = "operation '" + op.name + "' is not generation-ready: ";
    for (size_t i = 0; i < reasons.size(); ++i) message += (i ? "; " : "") + reasons[i];
    diagnostics.push_back(ApplicationDiagnostic::located(DiagnosticKind::MissingApplicationSemantics,
                                                         std::move(message), at));
    return std::nullopt;
  }
  return OperationCheck(ctx, contracts, site, op, at, diagnostics).run(codes);
}

}  // namespace mq::modules
