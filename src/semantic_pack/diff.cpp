/*
 * Compares two semantic packs concept by concept and turns each difference into a classified
 * entry, then renders the diff as JSON. diff_packs indexes both packs' concepts by id. It walks
 * the new index for additions, definition changes and status changes, then walks the old index for
 * removals. It adds one pack-level entry when the meaning fingerprint changed but the meaning
 * version did not increase, and that same flag turns every definition change into a breaking one.
 * Entries are then stably sorted by report rank and subject id. diff_packs_json reads both texts
 * before diffing.
 */
#include "semantic_pack/diff.h"

#include <algorithm>
#include <map>

#include "support/json_record.h"

namespace mq::pack {
namespace {

// Indexed by the ChangeClassification ordinal, so this list must follow the enum's order. It
// supplies both the entry names and the summary keys.
constexpr std::string_view kClassificationNames[] = {"additive", "definitional_change", "deprecating",
                                                     "breaking", "governance_critical",  "signature_only"};
// Breaking first, signature-only last.
constexpr int kReportRank[] = {4, 2, 3, 0, 1, 5};

using Index = std::map<std::string_view, const ConceptDef*>;

// The later of two concepts with one id counts.
Index by_id(const SemanticPack& p) {
  // Keys view the pack's own id strings and the values point into its vector, so the index is
  // valid only while the pack lives unchanged. The std::map makes iteration run in id byte order.
  Index index;
  for (const ConceptDef& c : p.concepts) index[c.id] = &c;
  return index;
}

std::string_view status_text(ConceptStatus s) { return json::enum_name(s); }

}  // namespace

std::optional<std::vector<uint32_t>> parse_numeric_version(std::string_view text) {
  std::vector<uint32_t> out;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    // The segment runs from start to the next dot, or to the end when there is none.
    std::string_view seg = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A single leading '+' is dropped. "1.+2" parses to [1,2], while "+", "1..2", "1." and "" each
    // yield none.
    if (!seg.empty() && seg.front() == '+') seg.remove_prefix(1);
    if (seg.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : seg) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<uint64_t>(c - '0');
      // The check runs after every digit, so the value never grows past 32 bits plus one digit.
      // "4294967296" fails on its last digit.
      if (v > UINT32_MAX) return std::nullopt;
    }
    out.push_back(static_cast<uint32_t>(v));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

std::optional<bool> meaning_version_increased(std::string_view old_version, std::string_view new_version) {
  auto a = parse_numeric_version(old_version);
  auto b = parse_numeric_version(new_version);
  if (!a || !b) return std::nullopt;
  // The shorter version is padded with zeros. "1.2" to "1.2.0" is not an increase, and "1.2" to
  // "1.10" is an increase, since 10 > 2.
  for (size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    uint32_t x = i < a->size() ? (*a)[i] : 0;
    uint32_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return y > x;
  }
  return false;
}

PackDiff diff_packs(const SemanticPack& old_pack, const SemanticPack& new_pack) {
  PackDiff diff{old_pack.pack_id, new_pack.pack_id, {}};
  const Index old_index = by_id(old_pack), new_index = by_id(new_pack);
  const bool fingerprint_changed = old_pack.meaning_fingerprint != new_pack.meaning_fingerprint;
  // The `!= true` makes both false and none count as not increased. A changed fingerprint with an
  // unparsable version is therefore also unbumped.
  const bool unbumped =
      fingerprint_changed && meaning_version_increased(old_pack.meaning_version, new_pack.meaning_version) != true;
  auto add = [&](std::string_view type, std::string_view id, std::string detail, ChangeClassification c) {
    diff.entries.push_back({std::string(type), std::string(id), std::move(detail), c});
  };

  for (const auto& [id, n] : new_index) {
    auto found = old_index.find(id);
    if (found == old_index.end()) {
      add("concept", id,
          "Added concept '" + n->canonical_name + "' (" + std::string(status_text(n->status)) + ")",
          ChangeClassification::Additive);
      continue;
    }
    const ConceptDef* o = found->second;
    // Only the stored definition_hash strings are compared. An edit that leaves the hash unchanged
    // produces no entry.
    if (o->definition.definition_hash != n->definition.definition_hash) {
      add("concept", id,
          "Definition changed for '" + std::string(id) + "' (hash " + o->definition.definition_hash + " -> " +
              n->definition.definition_hash + ")",
          unbumped ? ChangeClassification::Breaking : ChangeClassification::DefinitionalChange);
    }
    if (o->status != n->status) {
      // A move to Deprecated is deprecating and a move to Rejected is breaking. Any other new
      // status, such as Deprecated to Active, is governance critical.
      ChangeClassification c = n->status == ConceptStatus::Deprecated ? ChangeClassification::Deprecating
                               : n->status == ConceptStatus::Rejected ? ChangeClassification::Breaking
                                                                      : ChangeClassification::GovernanceCritical;
      add("concept", id,
          "Status changed: " + std::string(status_text(o->status)) + " -> " + std::string(status_text(n->status)), c);
    }
  }
  for (const auto& [id, o] : old_index) {
    if (new_index.contains(id)) continue;
    // Removing an Active concept breaks users. Removing a concept in any other status counts only
    // as deprecating.
    add("concept", id, "Removed concept '" + o->canonical_name + "' (was " + std::string(status_text(o->status)) + ")",
        o->status == ConceptStatus::Active ? ChangeClassification::Breaking : ChangeClassification::Deprecating);
  }
  // The subject id "meaning_fingerprint" sorts among concept ids within the Breaking group.
  if (unbumped) {
    add("pack", "meaning_fingerprint",
        "meaning_fingerprint changed without meaning_version increase (" + old_pack.meaning_version + " vs " +
            new_pack.meaning_version + ")",
        ChangeClassification::Breaking);
  }
  // Stability matters when one concept gets two entries of equal rank, such as a definition change
  // and a move to Rejected under an unbumped version. The definition entry then stays first.
  std::stable_sort(diff.entries.begin(), diff.entries.end(), [](const PackDiffEntry& a, const PackDiffEntry& b) {
    int ra = kReportRank[static_cast<size_t>(a.classification)];
    int rb = kReportRank[static_cast<size_t>(b.classification)];
    if (ra != rb) return ra < rb;
    return std::string_view(a.subject_id) < std::string_view(b.subject_id);
  });
  return diff;
}

std::string PackDiff::to_json() const {
  // Counted by ordinal as entries are written. The summary lists all six classes, including zeros,
  // for example "breaking_count": 0.
  uint64_t counts[6] = {};
  json::Writer w;
  w.begin_object();
  w.key("old_pack_id").string(old_pack_id);
  w.key("new_pack_id").string(new_pack_id);
  w.key("entries").begin_array();
  for (const PackDiffEntry& e : entries) {
    ++counts[static_cast<size_t>(e.classification)];
    w.begin_object();
    w.key("classification").string(kClassificationNames[static_cast<size_t>(e.classification)]);
    w.key("subject_type").string(e.subject_type);
    w.key("subject_id").string(e.subject_id);
    w.key("detail").string(e.detail);
    w.end_object();
  }
  w.end_array();
  w.key("summary").begin_object();
  for (size_t i = 0; i < 6; ++i) w.key(std::string(kClassificationNames[i]) + "_count").u64(counts[i]);
  w.end_object();
  w.end_object();
  return w.take();
}

Expected<std::string, PackArgumentError> diff_packs_json(std::string_view old_json, std::string_view new_json) {
  auto old_pack = SemanticPack::read_json(old_json);
  // On failure here, the new text is never read, so only the old argument is reported.
  if (!old_pack) return unexpected(PackArgumentError::of(PackArgumentError::Kind::InvalidOldPack, old_pack.error().message()));
  auto new_pack = SemanticPack::read_json(new_json);
  if (!new_pack) return unexpected(PackArgumentError::of(PackArgumentError::Kind::InvalidNewPack, new_pack.error().message()));
  return diff_packs(*old_pack, *new_pack).to_json();
}

}  // namespace mq::pack
