// The pack content hash and the collection order it is taken in.
#include <algorithm>
#include <string_view>
#include <tuple>

#include "semantic_pack/pack.h"
#include "support/digests.h"

namespace mq::pack {
namespace {

template <class T, class Key>
void sort_by(std::vector<T>& v, Key key) {
  // Stable, so elements with equal keys, such as two concepts with one id, keep their input order.
  // The key is computed afresh on each comparison.
  std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

void sort_source_refs(std::vector<SourceRef>& refs) {
  // Line and column fields are not part of the key, so refs equal in uri and byte range keep their
  // relative order.
  sort_by(refs, [](const SourceRef& r) { return std::tuple(std::string_view(r.uri), r.start_byte, r.end_byte); });
}

// Plain bytewise string order, so "B" sorts before "a".
void sort_texts(std::vector<std::string>& texts) { std::stable_sort(texts.begin(), texts.end()); }

}  // namespace

void SemanticPack::sort_for_hashing() {
  // Nested lists are sorted as well, so a pack whose lists differ only in order hashes the same.
  sort_by(concepts, [](const ConceptDef& c) { return std::string_view(c.id); });
  for (ConceptDef& c : concepts) {
    sort_texts(c.examples);
    sort_texts(c.counterexamples);
    sort_texts(c.allowed_predicates);
    sort_texts(c.valid_contexts);
    sort_source_refs(c.source_refs);
  }
  sort_by(relations, [](const RelationDef& r) { return std::tuple(std::string_view(r.id), std::string_view(r.predicate)); });
  for (RelationDef& r : relations) sort_source_refs(r.source_refs);
  sort_by(metrics, [](const MetricDef& m) { return std::string_view(m.id); });
  for (MetricDef& m : metrics) sort_source_refs(m.source_refs);
  sort_by(dimensions, [](const DimensionDef& d) { return std::string_view(d.id); });
  for (DimensionDef& d : dimensions) sort_source_refs(d.source_refs);
  sort_by(units, [](const UnitDef& u) { return std::tuple(std::string_view(u.id), std::string_view(u.symbol)); });
  for (UnitDef& u : units) sort_source_refs(u.source_refs);
  // Aliases sort by normalized text, then target, then the status's underlying enum value. Aliases
  // and mapping rules have no inner lists sorted here.
  sort_by(aliases, [](const AliasDef& a) {
    return std::tuple(std::string_view(a.normalized_alias), std::string_view(a.target_concept_id),
                      static_cast<int>(a.status));
  });
  sort_by(mapping_rules, [](const MappingRuleDef& m) { return std::string_view(m.id); });
}

std::string SemanticPack::content_hash() const {
  // Works on a copy so that the caller's pack keeps its order and its trust fields.
  SemanticPack copy = *this;
  // Blanking the time and review manifest and resetting every signature field to the unsigned
  // state means that signing or re-reviewing a pack does not change its hash.
  copy.created_at.clear();
  copy.review_manifest_hash.clear();
  copy.trust.signed_by.reset();
  copy.trust.signature_alg.reset();
  copy.trust.signature.reset();
  copy.trust.signature_state = SignatureState::Unsigned;
  copy.sort_for_hashing();
  // The canonical text of the written form: the writer with its keys in
  // byte order gives exactly those bytes.
  std::string text = json::to_canonical_text(copy);
  return sha256_tagged_hex(text);
}

PackRef PackRef::for_pack(const SemanticPack& pack) {
  // Each call hashes a full copy of the pack, so callers that need the ref repeatedly should keep
  // it.
  return PackRef{pack.pack_id, pack.content_hash(), "pack://" + pack.pack_id, 0};
}

}  // namespace mq::pack
