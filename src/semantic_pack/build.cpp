/*
 * Builds a semantic pack from its JSON input, together with the findings about it. build() checks
 * concept ids and names, alias targets and groups, and supplied definition hashes, plus the review
 * records for an approved build. It then fills and sorts the pack, computes its hashes and
 * compares its meaning with any previous pack. Findings gather in order in the outcome. An
 * approved build with any Error finding returns no pack and drops its alias-group warnings; any
 * other build returns the pack with all its findings. build_semantic_pack wraps this for JSON text
 * in and JSON text out.
 */
#include "semantic_pack/build.h"

#include <algorithm>

#include "semantic_pack/diff.h"
#include "semantic_pack/lookup_key.h"
#include "support/content_hash.h"
#include "support/digests.h"
#include "support/time.h"
#include "support/hash_tables.h"

namespace mq::pack {
namespace {

using Code = SemanticDiagnosticCode;

std::string q(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('\'');
  out.append(s);
  out.push_back('\'');
  return out;
}

// Each finding carries the source and pack refs passed in; the member between pack_ref and hint is
// left value-initialised.
SemanticDiagnostic finding(Code code, DiagnosticSeverity severity, SemanticTruth truth, std::string message,
                           std::string hint, const SourceRef& source_ref, const PackRef& pack_ref) {
  return SemanticDiagnostic{code, severity, truth, std::move(message), source_ref, pack_ref, {}, std::move(hint)};
}

// Sorting makes the hash independent of example order: ["b","a"] and ["a","b"] give the same
// array.
json::Array sorted_texts(std::vector<std::string> texts) {
  std::stable_sort(texts.begin(), texts.end());
  json::Array out;
  for (std::string& t : texts) out.emplace_back(std::move(t));
  return out;
}

// A minor amendment counts as approval; every other decision does not.
bool approves(ReviewDecision d) {
  return d == ReviewDecision::Approve || d == ReviewDecision::MinorAmendmentNoSemanticChange;
}

// The record that decides for each subject: the greatest decision_id, the
// last in input order among equal ones.
TextViewMap<const ReviewRecord*> deciding_records(const std::vector<ReviewRecord>& records) {
  TextViewMap<const ReviewRecord*> out;
  for (const ReviewRecord& r : records) {
    auto [it, inserted] = out.try_emplace(r.subject_id, &r);
    // Because of >=, equal decision_ids go to the later record: two records "d1" for one subject
    // choose the second.
    if (!inserted && std::string_view(r.decision_id) >= std::string_view(it->second->decision_id)) it->second = &r;
  }
  return out;
}

// Records are ordered by decision_id so the hash does not depend on input order. Records with
// equal ids keep their input order, which then does affect the hash.
std::string review_manifest_hash(const std::vector<ReviewRecord>& records) {
  std::vector<const ReviewRecord*> sorted;
  for (const ReviewRecord& r : records) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ReviewRecord* a, const ReviewRecord* b) {
    return std::string_view(a->decision_id) < std::string_view(b->decision_id);
  });
  json::Writer w;
  w.begin_array();
  for (const ReviewRecord* r : sorted) json::write_value(w, *r);
  w.end_array();
  return sha256_tagged_hex(w.str());
}

// Hashes, per concept in id order, the fields that carry its meaning. build() calls this only
// after the computed definition hashes have replaced the supplied ones, so supplied or empty
// values never enter the fingerprint.
std::string meaning_fingerprint(const std::vector<ConceptDef>& concepts) {
  std::vector<const ConceptDef*> sorted;
  for (const ConceptDef& c : concepts) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ConceptDef* a, const ConceptDef* b) {
    return std::string_view(a->id) < std::string_view(b->id);
  });
  json::Array entries;
  entries.reserve(sorted.size());
  for (const ConceptDef* c : sorted) {
    entries.emplace_back(json::Object{
        {"subject_type", "concept"},
        {"subject_id", c->id},
        {"definition_hash", c->definition.definition_hash},
        {"status", std::string(json::enum_name(c->status))},
        {"decision_ref", c->definition.decision_ref},
    });
  }
  return canonical_json_hash(json::Value(std::move(entries)));
}

}  // namespace

// Covers the text, both example lists sorted, and the status. The id, name and owner are not part
// of it, so renaming a concept keeps its hash.
std::string definition_hash(const ConceptDef& c) {
  return canonical_json_hash(json::Object{
      {"text", c.definition.text},
      {"examples", sorted_texts(c.examples)},
      {"counterexamples", sorted_texts(c.counterexamples)},
      {"status", std::string(json::enum_name(c.status))},
  });
}

// Called on an rvalue because it moves the input's strings and vectors into the pack; the input is
// left moved-from and must not be used again.
PackBuildOutcome PackBuildInput::build() && {
  PackBuildOutcome out;
  const std::string pack_id = org_id + "/" + domain_id + "/" + pack_version;
  const SourceRef source_ref = pack_source_ref(pack_id);
  // Findings raised before the pack exists carry a ref holding only the pack id; those raised
  // later carry full_ref from the finished pack.
  const PackRef bare_ref{pack_id, "", "", 0};
  auto add = [&](Code code, DiagnosticSeverity severity, SemanticTruth truth, std::string message, std::string hint) {
    out.diagnostics.push_back(finding(code, severity, truth, std::move(message), std::move(hint), source_ref, bare_ref));
  };
  constexpr auto kError = DiagnosticSeverity::Error;
  constexpr auto kWarning = DiagnosticSeverity::Warning;
  constexpr auto kInvalid = SemanticTruth::Invalid;
  constexpr auto kUnknown = SemanticTruth::Unknown;

  TextViewSet ids;
  for (const ConceptDef& c : concepts) {
    // Every repeat of an id is reported: three concepts sharing one id give two findings.
    if (!ids.insert(c.id).second)
      add(Code::DuplicateConceptId, kError, kInvalid, "Duplicate concept ID: " + q(c.id), "Rename duplicate concepts");
  }
  TextMap<std::string_view> first_by_name;
  for (const ConceptDef& c : concepts) {
    auto [it, inserted] = first_by_name.try_emplace(normalize_lookup_key(c.canonical_name), c.id);
    // Names clash after normalize_lookup_key. A second concept with the same id and name is not
    // reported here, since its duplicate id already was.
    if (!inserted && it->second != c.id)
      add(Code::DuplicateCanonicalName, kError, kInvalid,
          "Duplicate canonical name " + q(c.canonical_name) + " for concepts " + q(it->second) + " and " + q(c.id),
          "Ensure canonical names are unique");
  }
  for (const ConceptDef& c : concepts) {
    if (c.status == ConceptStatus::Active && c.definition.text.empty())
      add(Code::MissingDefinition, kWarning, kUnknown, "Active concept " + q(c.id) + " missing definition",
          "Add definition text");
  }
  for (const ConceptDef& c : concepts) {
    if (c.status == ConceptStatus::Active && c.owner.empty())
      add(Code::MissingOwner, kWarning, kUnknown, "Active concept " + q(c.id) + " missing owner", "Assign an owner");
  }
  // Targets are checked against every concept id, inactive ones included.
  for (const AliasDef& a : aliases) {
    if (!ids.contains(a.target_concept_id))
      add(Code::UnknownConcept, kError, kInvalid,
          "Alias " + q(a.alias) + " targets missing concept " + q(a.target_concept_id), "Add the target concept");
  }

  // Aliases are grouped by the key the pack will carry, in order of first
  // appearance; blocked ones do not count.
  std::vector<std::string> keys(aliases.size());
  // Keys are computed for every alias, blocked ones too, because each alias stores its key in the
  // pack further down.
  for (size_t i = 0; i < aliases.size(); ++i) keys[i] = normalize_lookup_key(aliases[i].alias);
  {
    std::vector<std::string_view> order;
    TextViewMap<std::vector<size_t>> groups;
    for (size_t i = 0; i < aliases.size(); ++i) {
      if (aliases[i].status == AliasStatus::Blocked) continue;
      auto [it, inserted] = groups.try_emplace(keys[i]);
      if (inserted) order.push_back(keys[i]);
      it->second.push_back(i);
    }
    std::vector<std::string_view> ambiguous_only;
    for (std::string_view key : order) {
      const std::vector<size_t>& members = groups[key];
      // A single alias cannot conflict, and a group conflicts only with two or more distinct
      // targets. Two aliases that normalise to one key but point at one concept are accepted.
      if (members.size() < 2) continue;
      TextViewSet targets;
      bool all_ambiguous = true;
      for (size_t i : members) {
        targets.insert(aliases[i].target_concept_id);
        all_ambiguous = all_ambiguous && aliases[i].status == AliasStatus::Ambiguous;
      }
      if (targets.size() < 2) continue;
      // When every member is Ambiguous the group is only a warning, held apart so that a refused
      // build can drop it. A single member with another status makes it an AliasConflict error.
      if (all_ambiguous) {
        ambiguous_only.push_back(key);
      } else {
        add(Code::AliasConflict, kError, kInvalid,
            "Alias conflict for key " + q(key) + ": multiple targets through approved/deprecated entries",
            "Resolve conflicting aliases");
      }
    }
    // Warnings follow the order in which keys first appeared, not a sorted order.
    for (std::string_view key : ambiguous_only)
      out.alias_group_warnings.push_back(finding(Code::AmbiguousAliasGroup, kWarning, kUnknown,
                                                 "Ambiguous-only alias group for key " + q(key), "", source_ref,
                                                 bare_ref));
  }

  // Every definition hash is computed; a supplied one must agree with it.
  std::vector<std::string> computed(concepts.size());
  // An empty supplied hash means none was given. Any supplied value serves only this check, since
  // the computed hash replaces it in the pack.
  for (size_t i = 0; i < concepts.size(); ++i) {
    computed[i] = definition_hash(concepts[i]);
    const std::string& supplied = concepts[i].definition.definition_hash;
    if (!supplied.empty() && supplied != computed[i])
      add(Code::UnreviewedConcept, kError, kInvalid,
          "Supplied definition hash for " + q(concepts[i].id) + " does not match its definition: supplied=" +
              q(supplied) + ", computed=" + q(computed[i]),
          "Leave definition_hash empty; the build computes it");
  }

  // Review checks run only for an approved build; any other approval state skips them.
  if (approval == ApprovalState::Approved) {
    const auto deciding = deciding_records(review_records);
    for (const ConceptDef& c : concepts) {
      if (c.status != ConceptStatus::Active) continue;
      auto it = deciding.find(c.id);
      if (it == deciding.end() || !approves(it->second->decision))
        add(Code::UnreviewedConcept, kError, kUnknown, "Concept " + q(c.id) + " lacks review approval",
            "Add review decision for this concept");
    }
    // Every concept with a deciding record, active or not, must have been reviewed at its current
    // hash. The exception is a minor amendment whose previous hash is the reviewed one and whose
    // new hash is the current one.
    for (size_t i = 0; i < concepts.size(); ++i) {
      auto it = deciding.find(concepts[i].id);
      if (it == deciding.end()) continue;
      const ReviewRecord& r = *it->second;
      if (r.definition_hash == computed[i]) continue;
      if (r.decision == ReviewDecision::MinorAmendmentNoSemanticChange && r.previous_definition_hash &&
          r.new_definition_hash && *r.previous_definition_hash == r.definition_hash &&
          *r.new_definition_hash == computed[i])
        continue;
      add(Code::UnreviewedConcept, kError, kUnknown,
          "Definition hash mismatch for " + q(concepts[i].id) + ": reviewed=" + q(r.definition_hash) +
              ", current=" + q(computed[i]),
          "Re-review or record minor_amendment_no_semantic_change");
    }
  }

  SemanticPack pack;
  // Hashed over the review records as given, before the rest of the input is moved out.
  pack.review_manifest_hash = review_manifest_hash(review_records);
  // Computed hashes and keys replace the input values, so meaning_fingerprint below sees only
  // computed hashes.
  for (size_t i = 0; i < concepts.size(); ++i) concepts[i].definition.definition_hash = std::move(computed[i]);
  for (size_t i = 0; i < aliases.size(); ++i) aliases[i].normalized_alias = std::move(keys[i]);
  pack.schema_version = std::string(kSchemaVersion);
  pack.pack_id = pack_id;
  pack.org_id = std::move(org_id);
  pack.domain_id = std::move(domain_id);
  pack.pack_version = std::move(pack_version);
  pack.meaning_version = std::move(meaning_version);
  pack.source_graph_hash = std::move(source_graph_hash);
  pack.build_config_hash = sha256_tagged_hex("{}");
  // Taken from the clock, so two builds of the same input differ in created_at.
  pack.created_at = format_rfc3339(now_utc(), ZoneStyle::PlusZero, -1);
  pack.generator = GeneratorInfo{"marrowquill-core", "0.3"};
  pack.trust = PackTrust{approval, SignatureState::Unsigned, std::nullopt, std::nullopt, std::nullopt};
  pack.meaning_fingerprint = meaning_fingerprint(concepts);
  pack.concepts = std::move(concepts);
  pack.relations = std::move(relations);
  pack.metrics = std::move(metrics);
  pack.dimensions = std::move(dimensions);
  pack.units = std::move(units);
  pack.aliases = std::move(aliases);
  pack.mapping_rules = std::move(mapping_rules);
  pack.compatibility.marrowquill_min_version = std::string(kSchemaVersion);
  // Sorting runs before full_ref is derived from the pack.
  pack.sort_for_hashing();
  const PackRef full_ref = PackRef::for_pack(pack);

  auto add_versioned = [&](std::string message, std::string hint, SemanticTruth truth, Code code) {
    out.diagnostics.push_back(finding(code, kError, truth, std::move(message), std::move(hint), source_ref, full_ref));
  };
  // With no previous pack, only an approved build is refused, and not when a first approved
  // version is explicitly allowed. With a previous pack, meaning_version must rise whenever the
  // fingerprint changed.
  if (!previous_pack) {
    if (approval == ApprovalState::Approved && !allow_first_approved_version)
      add_versioned("No previous pack provided for approved build; use --allow-first-approved-version for initial pack",
                    "Provide --previous-pack or --allow-first-approved-version", kUnknown,
                    Code::MeaningVersionBaselineMissing);
  } else if (previous_pack->meaning_fingerprint != pack.meaning_fingerprint) {
    // An empty result is reported as an unreadable version and false as no increase. Neither is
    // checked when the fingerprint is unchanged.
    auto increased = meaning_version_increased(previous_pack->meaning_version, pack.meaning_version);
    if (!increased) {
      add_versioned("Invalid version format: meaning_version " + q(pack.meaning_version) +
                        " or previous meaning_version " + q(previous_pack->meaning_version) +
                        " contains non-numeric segments",
                    "Use numeric-only version format (e.g., MAJOR.MINOR.PATCH)", kInvalid,
                    Code::MeaningVersionNotBumped);
    } else if (!*increased) {
      add_versioned("meaning_fingerprint changed but meaning_version " + q(pack.meaning_version) +
                        " did not increase from " + q(previous_pack->meaning_version),
                    "Bump meaning_version (MAJOR.MINOR.PATCH)", kInvalid, Code::MeaningVersionNotBumped);
    }
  }

  // Only an approved build is refused for Error findings; under any other approval state the pack
  // is kept and the errors are listed with it.
  const bool refused = approval == ApprovalState::Approved &&
                       std::any_of(out.diagnostics.begin(), out.diagnostics.end(),
                                   [](const SemanticDiagnostic& d) { return d.severity == DiagnosticSeverity::Error; });
  if (refused) {
    // A refused build keeps its findings but loses the alias warnings, which are reported only
    // alongside a pack.
    out.alias_group_warnings.clear();
  } else {
    out.pack = std::move(pack);
  }
  return out;
}

const json::Record<PackBuildInput>& json_record(const PackBuildInput*) {
  using I = PackBuildInput;
  // Every key except previous_pack must be present in the input JSON.
  static const json::Record<I> r("PackBuildInput",
                                 {
                                     json::required("org_id", &I::org_id),
                                     json::required("domain_id", &I::domain_id),
                                     json::required("pack_version", &I::pack_version),
                                     json::required("meaning_version", &I::meaning_version),
                                     json::required("approval", &I::approval),
                                     json::required("concepts", &I::concepts),
                                     json::required("relations", &I::relations),
                                     json::required("metrics", &I::metrics),
                                     json::required("dimensions", &I::dimensions),
                                     json::required("units", &I::units),
                                     json::required("aliases", &I::aliases),
                                     json::required("mapping_rules", &I::mapping_rules),
                                     json::required("review_records", &I::review_records),
                                     json::optional("previous_pack", &I::previous_pack),
                                     json::required("allow_first_approved_version", &I::allow_first_approved_version),
                                     json::required("source_graph_hash", &I::source_graph_hash),
                                 });
  return r;
}

Expected<std::pair<std::string, std::vector<std::string>>, PackArgumentError> build_semantic_pack(std::string_view input_json) {
  auto input = json::from_text<PackBuildInput>(input_json);
  // Only unreadable input is an argument error. A refused build comes back as a normal result
  // whose pack text is empty.
  if (!input) return unexpected(PackArgumentError::of(PackArgumentError::Kind::InvalidBuildInput, input.error().message()));
  PackBuildOutcome outcome = std::move(*input).build();
  std::pair<std::string, std::vector<std::string>> result;
  // Writers cannot fail, so every finding has its full JSON text.
  for (const SemanticDiagnostic& d : outcome.diagnostics) result.second.push_back(d.to_json());
  if (outcome.pack) {
    result.first = outcome.pack->to_json();
    // Alias warnings come after the other findings, and only when a pack was produced.
    for (const SemanticDiagnostic& d : outcome.alias_group_warnings) result.second.push_back(d.to_json());
  }
  return result;
}

}  // namespace mq::pack
