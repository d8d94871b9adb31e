/*
 * Holds the text name of every GrammarRule in rule-number order and compiles the embedded grammar
 * text once, on first use. The compiled grammar is accepted only if its rule list matches this
 * table entry for entry; then the rules in kNestingRules get their nesting slots. rule_name and
 * rule_from_name translate between rule numbers and text using the same table. qel_grammar hands
 * out the cached grammar, or null together with the reason recorded by the single load.
 */
#include "parser/grammar_rules.h"

#include <algorithm>
#include <array>
#include <string>

#include "parser/grammar_notation.h"
#include "parser/grammar_source.h"
#include "parser/runtime.h"

namespace mq::parser {
namespace {

// Indexed by GrammarRule number: entry i must name the i-th rule of the grammar file, which load
// checks, so index 4 is "program". The array size is fixed at kGrammarRuleCount. A list with more
// names does not compile, and one with fewer leaves empty entries at the end.
constexpr std::array<std::string_view, kGrammarRuleCount> kNames = {
    "EOI",
    "WHITESPACE",
    "COMMENT",
    "in_keyword",
    "program",
    "file_header",
    "import_decl",
    "import_specifier",
    "import_named",
    "import_item",
    "import_wildcard",
    "export_decl",
    "annotation",
    "annotation_name",
    "declaration",
    "declaration_inner",
    "generic_annotation",
    "cell_decl",
    "system_dependency_decl",
    "runtime_decl",
    "tool_decl",
    "dependency_set_decl",
    "service_decl",
    "mount_decl",
    "endpoint_decl",
    "network_flow_decl",
    "credential_decl",
    "entity_decl",
    "entity_body",
    "entity_field",
    "key_marker",
    "entity_annotation",
    "ea_replaces",
    "ea_changes",
    "resource_decl",
    "resource_annotation",
    "declaration_keyword",
    "application_decl_prefix",
    "flow_decl",
    "flow_annotation",
    "pattern_decl",
    "role_decl",
    "role_binding_decl",
    "relation_decl",
    "concept_change_decl",
    "concept_change_annotation",
    "cc_from_version",
    "cc_to_version",
    "cc_migration_policy",
    "cc_breaking_change",
    "instance_decl",
    "instance_body",
    "instance_field",
    "dimension_decl",
    "unit_decl",
    "record_decl",
    "record_body",
    "enum_decl",
    "enum_member",
    "field_decl",
    "optional_marker",
    "field_default",
    "field_type",
    "scalar_type",
    "quantity_type",
    "ref_type",
    "list_type",
    "element_type",
    "named_type",
    "symbol_ref",
    "field_constraints",
    "field_constraint",
    "fc_min_length",
    "fc_max_length",
    "fc_min_items",
    "fc_max_items",
    "fc_exclusive_min",
    "fc_exclusive_max",
    "fc_min",
    "fc_max",
    "fc_pattern",
    "unsigned_integer",
    "operation_decl",
    "operation_body",
    "operation_clause",
    "intent_clause",
    "direction_clause",
    "direction_kind",
    "actor_clause",
    "access_clause",
    "policy_governed_clause",
    "policy_binding",
    "enforcement_point",
    "input_clause",
    "output_clause",
    "state_clause",
    "effect_clause",
    "effect_kind",
    "transaction_clause",
    "transaction_kind",
    "failure_clause",
    "failure_kind",
    "idempotency_clause",
    "idempotency_keyed",
    "concurrency_clause",
    "concurrency_unique",
    "concurrency_optimistic",
    "evidence_clause",
    "lifecycle_clause",
    "not_applicable_value",
    "na_reason",
    "policy_decl",
    "policy_kind",
    "policy_modality",
    "policy_annotation",
    "policy_annotation_name",
    "string_array",
    "annotation_value",
    "version",
    "expression",
    "or_expr",
    "and_expr",
    "not_expr",
    "comparison_expr",
    "comparison_op",
    "additive_expr",
    "add_op",
    "multiplicative_expr",
    "mul_op",
    "unary_expr",
    "cast_expr",
    "primary_expr",
    "application_role_ref",
    "group_by_expr",
    "aggregation_expr",
    "aggregation_comprehension",
    "window_clause",
    "aggregation_simple",
    "aggregate_fn",
    "quantified_expr",
    "quantifier",
    "collection",
    "member_access",
    "literal",
    "array_literal",
    "time_literal",
    "interval_literal",
    "quantity_literal",
    "name",
    "multiline_string",
    "string_literal",
    "string_content",
    "escape_sequence",
    "number",
    "boolean",
    "instance_reference",
    "identifier",
    "metric_decl",
    "metric_annotation",
    "ma_refresh_interval",
    "ma_unit",
    "ma_threshold",
    "ma_severity",
    "ma_target",
    "ma_window",
    "mapping_decl",
    "target_format",
    "mapping_rule",
    "primitive_type",
    "target_structure",
    "mapping_field",
    "object_literal",
    "projection_decl",
    "projection_rule",
    "projection_field",
    "property_mapping"};

// Either a compiled grammar or the reason there is none; error stays empty on success.
struct Loaded {
  std::optional<peg::Grammar> grammar;
  std::string error;
};

Loaded load() {
  Loaded out;
  // A compile failure copies its error into out.error and leaves the grammar empty, which makes
  // qel_grammar return null.
  auto compiled = peg::compile_grammar(grammar_source());
  if (!compiled) {
    out.error = compiled.error();
    return out;
  }
  peg::Grammar& g = *compiled;
  // The rule numbers of the grammar file must be those of GrammarRule.
  if (g.rules.size() != kGrammarRuleCount) {
    out.error = "grammar defines " + std::to_string(g.rules.size()) + " rules, expected " +
                std::to_string(kGrammarRuleCount);
    return out;
  }
  // The first mismatch stops the check. For example, a file whose first rule is program instead of
  // EOI gives "grammar rule 0 is 'program', expected 'EOI'".
  for (size_t i = 0; i < kGrammarRuleCount; ++i) {
    if (g.rules[i].name != kNames[i]) {
      out.error = "grammar rule " + std::to_string(i) + " is '" + g.rules[i].name +
                  "', expected '" + std::string(kNames[i]) + "'";
      return out;
    }
  }
  // Each rule in kNestingRules gets a consecutive slot in list order: expression 0, not_expr 1,
  // unary_expr 2, array_literal 3, object_literal 4.
  int slot = 0;
  for (GrammarRule r : kNestingRules) g.rules[static_cast<size_t>(r)].nesting_slot = slot++;
  // The grammar is stored only after every check has passed; each earlier return leaves it empty.
  out.grammar = std::move(g);
  return out;
}

}  // namespace

// Rule numbers outside the table, such as ones cast from raw values, give "unknown" instead of
// reading out of bounds.
std::string_view rule_name(GrammarRule rule) {
  const auto i = static_cast<size_t>(rule);
  return i < kNames.size() ? kNames[i] : std::string_view("unknown");
}

// A linear scan that matches exact, case-sensitive text: "program" gives rule 4, while "Program"
// and any unknown name give nullopt.
std::optional<GrammarRule> rule_from_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<GrammarRule>(i);
  }
  return std::nullopt;
}

// As a function-local static, the load runs once even when several threads call here first. A
// failed load is never retried, and the error view stays valid because it points into this static.
const peg::Grammar* qel_grammar(std::string_view* error) {
  static const Loaded loaded = load();
  if (error) *error = loaded.error;
  return loaded.grammar ? &*loaded.grammar : nullptr;
}

}  // namespace mq::parser
