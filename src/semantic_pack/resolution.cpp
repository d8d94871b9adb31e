/*
 * Resolves a raw term against one pack's concepts, aliases and mapping rules, and classifies the
 * outcome. Candidates are gathered in four passes: exact concept id, normalized canonical name,
 * alias text, and mapping-rule term; each pass after the first skips ids already found. The
 * outcome is chosen in a fixed order: unknown, then rejected, then blocked alias, then a single
 * resolved id, then ambiguity. The JSON entry point reads the pack and options and writes the
 * resolution as one object.
 */
#include "semantic_pack/resolution.h"


#include "semantic_pack/entry_points.h"
#include "semantic_pack/lookup_key.h"
#include "semantic_pack/options.h"
#include "support/hash_tables.h"

namespace mq::pack {
namespace {

// id views a concept's own string, so candidates are valid only while the pack is alive.
struct Candidate {
  std::string_view id;
  ConceptStatus status;
};

std::string quoted_term(std::string_view head, std::string_view raw, std::string_view tail) {
  std::string s(head);
  s += raw;
  s += tail;
  return s;
}

}  // namespace

ConceptResolution resolve_concept(std::string_view raw_text, const SemanticPack& pack) {
  const std::string key = normalize_lookup_key(raw_text);
  // The first concept of each id, so alias and rule targets are found
  // without rescanning the concepts.
  TextViewMap<const ConceptDef*> first_by_id;
  first_by_id.reserve(pack.concepts.size());
  // try_emplace keeps the first concept for a repeated id, so alias and rule targets always point
  // at that first definition.
  for (const ConceptDef& c : pack.concepts) first_by_id.try_emplace(c.id, &c);

  std::vector<Candidate> candidates;
  TextViewSet listed;
  std::vector<std::string_view> distinct;  // in candidate order
  // A repeated id is added to candidates once per matching concept but to distinct only once. This
  // is how one id with two definitions still resolves.
  auto add = [&](const ConceptDef& c) {
    candidates.push_back({c.id, c.status});
    if (listed.insert(c.id).second) distinct.push_back(c.id);
  };
  auto add_target = [&](std::string_view target) {
    auto it = first_by_id.find(target);
    if (it != first_by_id.end() && !listed.contains(target)) add(*it->second);
  };

  // Ids are compared to the key without normalizing them, so only an id already in lower-case,
  // single-blank form can match here.
  for (const ConceptDef& c : pack.concepts)
    if (c.id == key) add(c);
  for (const ConceptDef& c : pack.concepts)
    if (!listed.contains(c.id) && normalize_lookup_key(c.canonical_name) == key) add(c);
  std::vector<const AliasDef*> matched;
  for (const AliasDef& a : pack.aliases) {
    // Stored alias text is compared as is, so an alias whose normalized_alias is not actually
    // normalized never matches.
    if (a.normalized_alias != key) continue;
    matched.push_back(&a);
    // An alias pointing at a missing concept is still recorded in matched and so still counts for
    // the status checks below, but it adds no candidate.
    add_target(a.target_concept_id);
  }
  for (const MappingRuleDef& m : pack.mapping_rules)
    if (normalize_lookup_key(m.source_term) == key) add_target(m.target_concept_id);

  ConceptResolution out;
  auto any_alias = [&](AliasStatus s) {
    for (const AliasDef* a : matched)
      if (a->status == s) return true;
    return false;
  };
  if (candidates.empty()) {
    out.diagnostic_code = SemanticDiagnosticCode::UnknownConcept;
    out.message = quoted_term("Unknown concept: '", raw_text, "'");
    out.semantic_truth = SemanticTruth::Unknown;
    return out;
  }
  // One rejected candidate wins even when other candidates are valid.
  for (const Candidate& c : candidates) {
    if (c.status == ConceptStatus::Rejected) {
      out.diagnostic_code = SemanticDiagnosticCode::RejectedConcept;
      out.message = quoted_term("Rejected concept: '", raw_text, "'");
      out.semantic_truth = SemanticTruth::Invalid;
      return out;
    }
  }
  if (any_alias(AliasStatus::Blocked)) {
    out.diagnostic_code = SemanticDiagnosticCode::AliasConflict;
    out.message = quoted_term("Blocked alias: '", raw_text, "'");
    out.semantic_truth = SemanticTruth::Invalid;
    return out;
  }
  if (distinct.size() == 1) {
    out.resolved_concept_id = std::string(distinct.front());
    // The status of the first candidate decides. A proposed concept is therefore reported as
    // Proposed even if a deprecated alias also matched it.
    const ConceptStatus first = candidates.front().status;
    if (first == ConceptStatus::Proposed) {
      out.diagnostic_code = SemanticDiagnosticCode::ProposedConcept;
      out.message = quoted_term("Proposed concept: '", raw_text, "'");
      out.semantic_truth = SemanticTruth::Unknown;
    } else if (first == ConceptStatus::Deprecated || any_alias(AliasStatus::Deprecated)) {
      out.diagnostic_code = SemanticDiagnosticCode::DeprecatedConcept;
      out.message = quoted_term("Deprecated concept: '", raw_text, "'");
      out.semantic_truth = SemanticTruth::Valid;
    } else {
      out.semantic_truth = SemanticTruth::Valid;
    }
    return out;
  }
  std::string ids;
  for (std::string_view id : distinct) {
    if (!ids.empty()) ids += ", ";
    ids += id;
    // Every ambiguous id is suggested with the same score of 5, in the order found.
    out.suggestions.push_back({std::string(id), 5});
  }
  // AmbiguousAlias requires at least one matched alias and every matched alias marked Ambiguous.
  // With targets A and B it reads "Ambiguous alias 'x' targets multiple concepts: A, B"; a mix of
  // statuses or no alias gives AmbiguousConcept.
  bool all_ambiguous = !matched.empty();
  for (const AliasDef* a : matched) all_ambiguous = all_ambiguous && a->status == AliasStatus::Ambiguous;
  if (all_ambiguous) {
    out.diagnostic_code = SemanticDiagnosticCode::AmbiguousAlias;
    out.message = quoted_term("Ambiguous alias '", raw_text, "' targets multiple concepts: ") + ids;
  } else {
    out.diagnostic_code = SemanticDiagnosticCode::AmbiguousConcept;
    out.message = quoted_term("Ambiguous concept '", raw_text, "' resolves to: ") + ids;
  }
  out.semantic_truth = SemanticTruth::Unknown;
  return out;
}

std::string ConceptResolution::to_json() const {
  // Indexed by the enum's underlying value, so this array must follow SemanticTruth's declared
  // order.
  constexpr std::string_view kTruth[] = {"Valid", "Invalid", "Unknown"};
  json::Writer w;
  w.begin_object();
  w.key("diagnostic_code");
  if (diagnostic_code) {
    w.string(as_str(*diagnostic_code));
  } else {
    w.null();
  }
  w.key("message").string(message);
  w.key("resolved_concept_id");
  if (resolved_concept_id) {
    w.string(*resolved_concept_id);
  } else {
    w.null();
  }
  w.key("semantic_truth").string(kTruth[static_cast<size_t>(semantic_truth)]);
  w.key("suggestions");
  json::write_value(w, suggestions);
  w.end_object();
  return w.take();
}

Expected<std::string, PackArgumentError> resolve_concept_json(std::string_view raw_text, std::string_view pack_json,
                                           std::string_view options_json) {
  auto pack = read_pack_argument(pack_json);
  if (!pack) return unexpected(std::move(pack.error()));
  // A malformed options text fails the call even though resolve_concept takes no options.
  auto options = ValidationOptions::read_json(options_json);
  if (!options) return unexpected(PackArgumentError::of(PackArgumentError::Kind::InvalidOptions, options.error().message()));
  return resolve_concept(raw_text, *pack).to_json();
}

}  // namespace mq::pack
