/*
 * Precomputes, for the records of a key index, each record's decimal value and then totals by
 * class, by each key's share of a class, and by group and tier (count, sum, least and greatest),
 * so that a fold over the records a keyed test keeps is answered from totals instead of walking
 * records. KeyFoldValues reads the values, either a member or a projection with quantities
 * converted to a target unit, and measures whether every sum can be kept as an exact scaled
 * 128-bit integer. KeyFolds::build folds those values by class and by share, and keeps the two
 * best distinct keys of each class, so that a class's least or greatest without one key is known.
 * Group and tier layers, group trees over classes and share trees over shares are built only when
 * add_parts or add_share_but first needs them. add_parts then combines, for each kept part, its
 * whole, its key's share, or its whole less that share, into Totals that start a DecimalFold.
 */
#include "evaluation/key_folds.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "evaluation/eval_numbers.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/registry_lock.h"
#include "units/convert.h"

namespace mq {
namespace {

// The bound that measure keeps the summed magnitudes of all held values under; sum() relies on it
// when it rebuilds a Decimal from a scaled total.
constexpr unsigned __int128 kDecimalLimit = static_cast<unsigned __int128>(1) << 96;

// The reasons walks() returns when the totals cannot answer a fold; a null reason means they can.
const char* const kProjectionFails = "Walk: a projection fails or gives no literal";
const char* const kUnreadable = "Walk: a value does not read as a decimal";
const char* const kUnitWithoutValue = "Walk: a quantity without a value names the first unit";
const char* const kPlainBesideQuantities = "Walk: plain numbers take the unit of the first quantity kept";
const char* const kUnitFails = "Walk: a unit does not convert into the target";
const char* const kInexactSums = "Walk: a sum may round or leave the decimal's range";

// A number or text as the walk reads it: a number through its shortest
// text, which for an integer within 2^53 (of any kind) is its own digits,
// read here without the text.
PolicyExpected<Decimal> read_value(const json::Value& v) {
  // Integers up to 2^53 in magnitude are exact as doubles, so their shortest text is their own
  // digits, e.g. 9007199254740992 reads as itself.
  constexpr uint64_t kExact = uint64_t(1) << 53;
  switch (v.kind()) {
    case json::Kind::U64:
      // A larger u64 breaks out of the switch and is read through the general path below.
      if (v.as_u64() <= kExact) return Decimal::from_u64(v.as_u64());
      break;
    case json::Kind::I64:
      // The i64 range accepted is symmetric: from -2^53 to 2^53, both inclusive.
      if (v.as_i64() >= -static_cast<int64_t>(kExact) && v.as_i64() <= static_cast<int64_t>(kExact))
        return Decimal::from_i64(v.as_i64());
      break;
    case json::Kind::F64: {
      // Only an integral double in range is read directly: 3.0 reads as 3, while 0.5, 1e300 and -0
      // fall through.
      const double d = v.as_f64();
      // -0 reads as its own text.
      if (d == std::trunc(d) && std::fabs(d) <= static_cast<double>(kExact) && !(d == 0 && std::signbit(d)))
        return Decimal::from_i64(static_cast<int64_t>(d));
      break;
    }
    default: break;
  }
  // Text, fractions, large magnitudes and -0 all go through decimal_via_double_or_text.
  return decimal_via_double_or_text(v);
}

// 10^n by repeated multiplication; callers pass a gap between two scales, e.g. pow10(3) = 1000.
unsigned __int128 pow10(uint32_t n) {
  unsigned __int128 p = 1;
  for (uint32_t i = 0; i < n; ++i) p *= 10;
  return p;
}

}  // namespace

// A record whose member gives no decimal is left not held and adds nothing to any total; every
// held value is marked by held_[ordinal] = 1.
KeyFoldValues KeyFoldValues::of_member(const KeyIndex& index, const RecordReader& reader, std::string_view field) {
  KeyFoldValues out;
  out.values_.resize(index.size());
  out.held_.assign(index.size(), 0);
  // An empty index returns before measure() runs.
  if (index.size() == 0) return out;
  // The member's place is resolved once, from the first record's kind, and then used for every
  // record of the index.
  const RecordField place = record_field(index.record(0).kind, field);
  for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
    const RecordRef& r = index.record(ordinal);
    if (auto d = record_field_decimal(reader, r, place, field)) {
      out.values_[ordinal] = *d;
      out.held_[ordinal] = 1;
    }
  }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += index.size();
  out.measure();
  return out;
}

// Numbers and texts are read through read_value. An object counts as a quantity through
// __quantity_value, a string parsed as a decimal, and __quantity_unit. With a target unit,
// quantities are converted into it. The first failure stops the loop and is recorded in
// unordered_.
KeyFoldValues KeyFoldValues::of_projection(const KeyIndex& index, const Project& project,
                                           const std::string* target_unit) {
  KeyFoldValues out;
  out.values_.resize(index.size());
  out.held_.assign(index.size(), 0);
  // Each quantity's unit, by number; kNoUnit for a plain number.
  constexpr uint32_t kNoUnit = UINT32_MAX;
  // Units are tracked only when there is a target to convert into; otherwise a quantity's value is
  // taken as it is.
  std::vector<uint32_t> unit_of(target_unit ? index.size() : 0, kNoUnit);
  std::vector<std::string> units;
  bool plain = false;
  size_t ordinal = 0;
  // The loop also ends on the next pass when a reason was set just before a `continue`, as at the
  // unit without a value.
  for (; ordinal < index.size() && !out.unordered_; ++ordinal) {
    auto projected = project(index.record(ordinal));
    // A projection that fails, or gives nothing, also sets fails_, so even Count is refused by
    // walks().
    if (!projected || !*projected) {
      // Which failure comes first depends on the records kept before it.
      out.unordered_ = kProjectionFails;
      out.fails_ = true;
      break;
    }
    const json::Value& v = **projected;
    std::optional<std::string_view> unit;
    if (v.is_number() || v.is_string()) {
      auto d = read_value(v);
      if (!d) {
        out.unordered_ = kUnreadable;
        break;
      }
      out.values_[ordinal] = *d;
    } else if (v.is_object()) {
      const json::Value* u = v.find("__quantity_unit");
      if (u && u->is_string()) unit = u->as_string();
      const json::Value* value = v.find("__quantity_value");
      // An object with no value is skipped like null, but one that names a unit refuses the walk.
      if (!value) {
        if (unit) out.unordered_ = kUnitWithoutValue;
        continue;
      }
      // A value that is not a string gets a default Decimal only so that `d` has a value; the
      // check below refuses it anyway.
      auto d = value->is_string() ? Decimal::parse(value->as_string()) : DecimalResult(Decimal());
      if (!value->is_string() || !d) {
        out.unordered_ = kUnreadable;
        break;
      }
      out.values_[ordinal] = *d;
    } else {
      continue;  // null, bools and arrays add nothing
    }
    // The value is held from here on; without a target unit, a quantity's unit plays no further
    // part.
    out.held_[ordinal] = 1;
    if (!target_unit) continue;
    if (!unit) {
      plain = true;
      continue;
    }
    // Units are numbered in the order they are first seen, through a linear search: "m", "km", "m"
    // become 0, 1, 0.
    auto known = std::find(units.begin(), units.end(), *unit);
    if (known == units.end()) known = units.insert(units.end(), std::string(*unit));
    unit_of[ordinal] = static_cast<uint32_t>(known - units.begin());
  }
  // Tallies the records projected up to the point where the loop stopped.
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += ordinal;
  // A refused walk returns unmeasured, so scaled_ stays empty.
  if (out.unordered_) return out;
  // Without a quantity the target unit is never looked up.
  if (target_unit && !units.empty()) {
    // Plain numbers are read in the unit of the first quantity kept: of
    // one unit only, whether a quantity is kept decides, not which.
    if (plain && units.size() > 1) {
      out.unordered_ = kPlainBesideQuantities;
      return out;
    }
    // Here there is exactly one unit. The plain numbers alone are kept apart, still unconverted,
    // as plain_, which total() uses when no quantity is kept. Every entry then gets unit 0, so
    // that plain numbers convert as the quantities do.
    if (plain) {
      // plain_ takes a copy of the values before the conversion below, so it keeps the plain
      // numbers as they were read.
      auto as_they_are = std::make_shared<KeyFoldValues>();
      as_they_are->values_ = out.values_;
      as_they_are->held_.assign(index.size(), 0);
      for (size_t i = 0; i < index.size(); ++i) as_they_are->held_[i] = out.held_[i] && unit_of[i] == kNoUnit;
      as_they_are->measure();
      out.plain_ = std::move(as_they_are);
      for (uint32_t& unit : unit_of) unit = 0;
    }
    // If the unit registry cannot be locked, the walk is refused rather than converting without
    // it.
    auto registry = lock_unit_registry_for_policy();
    if (!registry) {
      out.unordered_ = kUnitFails;
      return out;
    }
    // The target is looked up once; the loop below runs at least once, since units is not empty,
    // so a missing target is always caught there.
    auto target = (*registry)->get_unit(*target_unit);
    std::vector<Unit> from;
    for (const std::string& name : units) {
      auto found = (*registry)->get_unit(name);
      if (!target || !found || conversion_refused(**found, **target)) {
        out.unordered_ = kUnitFails;
        return out;
      }
      from.push_back(**found);
    }
    // Each held value converts from the unit it was numbered with; the first failure refuses the
    // whole walk.
    for (size_t i = 0; i < index.size(); ++i) {
      if (!out.held_[i]) continue;
      auto converted = convert_between(out.values_[i], from[unit_of[i]], **target);
      if (!converted) {
        out.unordered_ = kUnitFails;
        return out;
      }
      out.values_[i] = *converted;
    }
  }
  // Measured after conversion, so the scales are those of the converted values.
  out.measure();
  return out;
}

// The common scale is the largest scale of any held value.
void KeyFoldValues::measure() {
  scale_ = 0;
  for (size_t i = 0; i < values_.size(); ++i)
    if (held_[i]) scale_ = std::max(scale_, values_[i].scale());
  // Every value at the common scale, their magnitudes summed: below 2^96,
  // any running sum of any of them is exact at its own scale. A value
  // already at that scale (most, where the values share one) is taken as
  // it is, without dividing.
  scaled_.assign(values_.size(), 0);
  // Example: 1.5 (mantissa 15, scale 1) and -2 (mantissa 2, scale 0) give scale_ = 1, scaled_ = 15
  // and -20, and a total of 35.
  unsigned __int128 total = 0;
  for (size_t i = 0; i < values_.size(); ++i) {
    // Unheld and zero values stay 0 in scaled_ and add nothing to the running bound.
    if (!held_[i] || values_[i].is_zero()) continue;
    const unsigned __int128 m = values_[i].mantissa();
    const uint32_t up = scale_ - values_[i].scale();
    const unsigned __int128 factor = up == 0 ? 1 : pow10(up);
    // This checks m * factor + total <= 2^96 - 1 without forming the product, which could
    // overflow. On failure sums are inexact: Sum and Avg are refused, and comparisons fall back to
    // decimals.
    if (up == 0 ? m > kDecimalLimit - 1 - total : m > (kDecimalLimit - 1 - total) / factor) {
      exact_sums_ = false;
      scaled_.clear();
      return;
    }
    const unsigned __int128 magnitude = m * factor;
    total += magnitude;
    scaled_[i] = values_[i].is_negative() ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  }
}

// Count needs only that every record projected; Min and Max need no reason set; Sum and Avg also
// need exact sums, in plain_ as well as here.
const char* KeyFoldValues::walks(AggregateFunction function) const {
  if (function == AggregateFunction::Count) return fails_ ? kProjectionFails : nullptr;
  if (unordered_) return unordered_;
  if ((function == AggregateFunction::Sum || function == AggregateFunction::Avg) &&
      (!exact_sums_ || (plain_ && !plain_->exact_sums_)))
    return kInexactSums;
  return nullptr;
}

// The first value sets both the least and the greatest; later ties keep the earlier value.
// `scaled` is 0 when not by_scaled, so the sum is then meaningless and is never read.
void KeyFolds::Totals::add(const Decimal& v, __int128 scaled, bool by_scaled) {
  // At one scale the scaled values order as the decimals do.
  if (count == 0 || (by_scaled ? scaled < least_scaled : v < least)) {
    least = v;
    least_scaled = scaled;
  }
  if (count == 0 || (by_scaled ? scaled > greatest_scaled : v > greatest)) {
    greatest = v;
    greatest_scaled = scaled;
  }
  sum += scaled;
  ++count;
}

// Merges another Totals into this one; an empty one changes nothing, so its unset least and
// greatest are never compared.
void KeyFolds::Totals::add(const Totals& t, bool by_scaled) {
  if (t.count == 0) return;
  if (count == 0 || (by_scaled ? t.least_scaled < least_scaled : t.least < least)) {
    least = t.least;
    least_scaled = t.least_scaled;
  }
  if (count == 0 || (by_scaled ? t.greatest_scaled > greatest_scaled : t.greatest > greatest)) {
    greatest = t.greatest;
    greatest_scaled = t.greatest_scaled;
  }
  sum += t.sum;
  count += t.count;
}

// Whether a value comes before another in a least (or greatest) fold: by
// the integers at their common scale where every value has one, else as
// decimals.
static bool comes_first(const Decimal& a, __int128 a_scaled, const Decimal& b, __int128 b_scaled, bool least,
                        bool by_scaled) {
  if (by_scaled) return least ? a_scaled < b_scaled : a_scaled > b_scaled;
  return least ? a < b : a > b;
}

// Keeps the best value seen for key1 and the best value of any other key as key2. Example, least:
// offering (3,5), (3,2), (7,4), (9,1) ends with key1 = 9 at 1 and key2 = 3 at 2. A value equal to
// the current one never replaces it.
void KeyFolds::Top2::offer(uint32_t k, const Decimal& v, __int128 scaled, bool least, bool by_scaled) {
  auto better = [&](const Decimal& a, __int128 a_scaled, const Decimal& b, __int128 b_scaled) {
    return comes_first(a, a_scaled, b, b_scaled, least, by_scaled);
  };
  if (!set1) {
    set1 = true;
    key1 = k;
    v1 = v;
    s1 = scaled;
  } else if (k == key1) {
    if (better(v, scaled, v1, s1)) {
      v1 = v;
      s1 = scaled;
    }
  } else if (better(v, scaled, v1, s1)) {
    set2 = true;
    key2 = key1;
    v2 = v1;
    s2 = s1;
    key1 = k;
    v1 = v;
    s1 = scaled;
  } else if (!set2 || better(v, scaled, v2, s2)) {
    set2 = true;
    key2 = k;
    v2 = v;
    s2 = scaled;
  }
}

// The best value of any key but `k`; kNone asks for the overall best. With the example above,
// but(9) gives 2 and but(kNone) gives 1. Returns false when no other key holds a value.
bool KeyFolds::Top2::but(uint32_t k, Decimal& out, __int128& out_scaled) const {
  if (!set1) return false;
  if (k == kNone || key1 != k) {
    out = v1;
    out_scaled = s1;
    return true;
  }
  if (!set2) return false;
  out = v2;
  out_scaled = s2;
  return true;
}

// A member whose values cannot be summed exactly gives no folds at all.
std::optional<KeyFolds> KeyFolds::build(const KeyedRecords& records, const RecordReader& reader,
                                        std::string_view field) {
  auto values = std::make_shared<const KeyFoldValues>(KeyFoldValues::of_member(records.index(), reader, field));
  if (!values->exact_sums()) return std::nullopt;
  return build(records, std::move(values));
}

// Comparisons use scaled integers exactly where the sums are exact.
KeyFolds KeyFolds::build(const KeyedRecords& records, std::shared_ptr<const KeyFoldValues> values) {
  const KeyIndex& index = records.index();
  const KeyFoldValues& v = *values;
  const bool sums = v.exact_sums();
  KeyFolds out;
  out.values_ = std::move(values);
  out.by_scaled_ = sums;
  // Each class's values and each key's share of it, in one pass.
  out.classes_.resize(records.classes());
  // shares_ is sized to the largest shares_end over all keys, so every key's share slots fit.
  for (uint32_t key = 0; key < index.distinct(); ++key)
    out.shares_.resize(std::max<size_t>(out.shares_.size(), records.shares_end(key)));
  for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
    if (!v.held(ordinal)) continue;
    const uint32_t at = records.class_of(ordinal);
    const __int128 scaled = sums ? v.scaled(ordinal) : 0;
    out.classes_[at].add(v.value(ordinal), scaled, sums);
    // Records with a null key count only in their class, never in a share.
    if (const uint32_t key = index.key_of(ordinal); key != KeyIndex::kNull)
      out.shares_[records.share_in(key, at)].add(v.value(ordinal), scaled, sums);
  }
  // Each class's best keys.
  out.least_.resize(records.classes());
  out.greatest_.resize(records.classes());
  // For each class, the best two keys over its shares, so that least_[c].but(key) gives the least
  // value in c among records of the other keys.
  for (uint32_t key = 0; key < index.distinct(); ++key)
    for (uint32_t s = records.shares_begin(key); s < records.shares_end(key); ++s) {
      const Totals& t = out.shares_[s];
      if (t.count == 0) continue;
      out.least_[records.share_class(s)].offer(key, t.least, t.least_scaled, true, sums);
      out.greatest_[records.share_class(s)].offer(key, t.greatest, t.greatest_scaled, false, sums);
    }
  // The plain-only values get their own folds over the same records, which total() falls back on.
  if (const auto& plain = out.values_->plain()) out.plain_ = std::make_unique<KeyFolds>(build(records, plain));
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += index.size();
  return out;
}

// Member pointers, so that one build_layer serves both groups and tiers.
struct KeyFolds::LayerReads {
  size_t (KeyedRecords::*count)() const;
  size_t (KeyedRecords::*share_count)() const;
  uint32_t (KeyedRecords::*of)(uint32_t class_at) const;
  uint32_t (KeyedRecords::*share_in)(uint32_t key, uint32_t at) const;
  uint32_t (KeyedRecords::*shares_begin)(uint32_t key) const;
  uint32_t (KeyedRecords::*shares_end)(uint32_t key) const;
  uint32_t (KeyedRecords::*share_at)(uint32_t share) const;
};

// A layer entry's totals are the sum of its classes' totals, and a key's share of an entry is the
// sum of its shares of those classes; the least and greatest come out the same whichever equal
// value is kept.
void KeyFolds::build_layer(const KeyedRecords& records, const LayerReads& reads, std::vector<Totals>& totals,
                           std::vector<Totals>& shares, std::vector<Top2>& least, std::vector<Top2>& greatest) const {
  // A layer's values are its classes', a key's share of a layer's entry
  // its shares of the entry's classes: the least and greatest of each the
  // same whichever of equal values stays.
  const KeyIndex& index = records.index();
  const bool sums = by_scaled_;
  totals.assign((records.*reads.count)(), Totals{});
  shares.assign((records.*reads.share_count)(), Totals{});
  // Each class's totals are added to the entry that `of` maps it to.
  for (uint32_t c = 0; c < records.classes(); ++c) totals[(records.*reads.of)(c)].add(classes_[c], sums);
  for (uint32_t key = 0; key < index.distinct(); ++key)
    for (uint32_t s = records.shares_begin(key); s < records.shares_end(key); ++s)
      if (shares_[s].count > 0)
        shares[(records.*reads.share_in)(key, (records.*reads.of)(records.share_class(s)))].add(shares_[s], sums);
  least.assign((records.*reads.count)(), Top2{});
  greatest.assign((records.*reads.count)(), Top2{});
  // Best keys per entry are read over the layer's own share ranges, with share_at naming the entry
  // each share belongs to.
  for (uint32_t key = 0; key < index.distinct(); ++key)
    for (uint32_t s = (records.*reads.shares_begin)(key); s < (records.*reads.shares_end)(key); ++s) {
      const Totals& t = shares[s];
      if (t.count == 0) continue;
      least[(records.*reads.share_at)(s)].offer(key, t.least, t.least_scaled, true, sums);
      greatest[(records.*reads.share_at)(s)].offer(key, t.greatest, t.greatest_scaled, false, sums);
    }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += records.classes() + shares_.size();
}

void KeyFolds::build_groups(const KeyedRecords& records) {
  static constexpr LayerReads kGroups{&KeyedRecords::groups,         &KeyedRecords::group_shares,
                                      &KeyedRecords::group_of,       &KeyedRecords::group_share_in,
                                      &KeyedRecords::group_shares_begin, &KeyedRecords::group_shares_end,
                                      &KeyedRecords::group_share_group};
  build_layer(records, kGroups, groups_, group_shares_, group_least_, group_greatest_);
  groups_built_ = true;
}

void KeyFolds::build_tiers(const KeyedRecords& records) {
  static constexpr LayerReads kTiers{&KeyedRecords::tiers,         &KeyedRecords::tier_shares,
                                     &KeyedRecords::tier_of,       &KeyedRecords::tier_share_in,
                                     &KeyedRecords::tier_shares_begin, &KeyedRecords::tier_shares_end,
                                     &KeyedRecords::tier_share_tier};
  build_layer(records, kTiers, tiers_, tier_shares_, tier_least_, tier_greatest_);
  tiers_built_ = true;
}

// Each group gets 2n slots for its n classes, laid out as a bottom-up segment tree: leaves sit at
// base + n + position, internal nodes at base + 1 to base + n - 1, and slot base is unused.
void KeyFolds::build_group_trees(const KeyedRecords& records) {
  // Each group's tree over its classes: a leaf offers each key's share of
  // the class (its least and greatest), or the class's own without keys.
  const KeyIndex& index = records.index();
  const bool sums = by_scaled_;
  tree_start_.assign(records.groups() + 1, 0);
  // Prefix sums of 2n per group: groups of 3 and 2 classes start at 0, 6 and 10.
  for (uint32_t g = 0; g < records.groups(); ++g)
    tree_start_[g + 1] = tree_start_[g] + 2 * static_cast<uint32_t>(records.group_classes(g).size());
  least_tree_.assign(tree_start_.back(), Top2{});
  greatest_tree_.assign(tree_start_.back(), Top2{});
  auto leaf = [&](uint32_t c) {
    const uint32_t g = records.group_of(c);
    return tree_start_[g] + static_cast<uint32_t>(records.group_classes(g).size()) + records.class_position(c);
  };
  for (uint32_t key = 0; key < index.distinct(); ++key)
    for (uint32_t s = records.shares_begin(key); s < records.shares_end(key); ++s) {
      const Totals& t = shares_[s];
      if (t.count == 0) continue;
      least_tree_[leaf(records.share_class(s))].offer(key, t.least, t.least_scaled, true, sums);
      greatest_tree_[leaf(records.share_class(s))].offer(key, t.greatest, t.greatest_scaled, false, sums);
    }
  // A class that holds null-keyed records offers its whole least and greatest under kNone, a key
  // that but(key) never leaves out.
  for (uint32_t c = 0; c < records.classes(); ++c) {
    const Totals& t = classes_[c];
    if (t.count == 0 || !records.null_key(c)) continue;
    least_tree_[leaf(c)].offer(kNone, t.least, t.least_scaled, true, sums);
    greatest_tree_[leaf(c)].offer(kNone, t.greatest, t.greatest_scaled, false, sums);
  }
  // before_[c] holds the best keys of the group's classes up to and including c, and after_[c]
  // those from c to the group's end; add_group_but reads them for the runs before the first and
  // after the last excluded class.
  least_before_.assign(records.classes(), Top2{});
  greatest_before_.assign(records.classes(), Top2{});
  least_after_.assign(records.classes(), Top2{});
  greatest_after_.assign(records.classes(), Top2{});
  // Offering both entries of a Top2 keeps the best two distinct keys of the union, since each
  // key's best value is among the entries offered.
  auto merge = [&](Top2& into, const Top2& from, bool least) {
    if (from.set1) into.offer(from.key1, from.v1, from.s1, least, sums);
    if (from.set2) into.offer(from.key2, from.v2, from.s2, least, sums);
  };
  for (uint32_t g = 0; g < records.groups(); ++g) {
    const std::vector<uint32_t>& classes = records.group_classes(g);
    Top2 least, greatest;
    for (const uint32_t c : classes) {
      merge(least, least_tree_[leaf(c)], true);
      merge(greatest, greatest_tree_[leaf(c)], false);
      least_before_[c] = least;
      greatest_before_[c] = greatest;
    }
    least = greatest = Top2{};
    for (auto c = classes.rbegin(); c != classes.rend(); ++c) {
      merge(least, least_tree_[leaf(*c)], true);
      merge(greatest, greatest_tree_[leaf(*c)], false);
      least_after_[*c] = least;
      greatest_after_[*c] = greatest;
    }
  }
  // Internal node n merges its children 2n and 2n + 1, from n - 1 down to 1, so both children are
  // always ready when a node is built.
  for (uint32_t g = 0; g < records.groups(); ++g) {
    const uint32_t base = tree_start_[g];
    for (uint32_t n = static_cast<uint32_t>(records.group_classes(g).size()); n-- > 1;) {
      for (std::vector<Top2>* tree : {&least_tree_, &greatest_tree_}) {
        const bool least = tree == &least_tree_;
        Top2 node = (*tree)[base + 2 * n];
        const Top2& right = (*tree)[base + 2 * n + 1];
        if (right.set1) node.offer(right.key1, right.v1, right.s1, least, sums);
        if (right.set2) node.offer(right.key2, right.v2, right.s2, least, sums);
        (*tree)[base + n] = node;
      }
    }
  }
  group_trees_built_ = true;
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += records.classes() + shares_.size();
}

// `of` picks the values the totals were made from (plain_'s for plain totals), so the scale
// matches. Example: a scaled sum of -35 at scale 1 gives -3.5.
Decimal KeyFolds::sum(const Totals& t) const {
  const KeyFoldValues& of = t.of ? *t.of : *values_;
  // Inexact values give a zero Decimal here; walks() refuses Sum and Avg in that case.
  if (!of.exact_sums()) return Decimal();
  const bool negative = t.sum < 0;
  const auto magnitude = static_cast<unsigned __int128>(negative ? -t.sum : t.sum);
  // Below 2^96 at a scale the values hold: it fits.
  return *Decimal::from_parts(magnitude, of.scale(), negative);
}

void KeyFolds::start(const Totals& t, DecimalFold& fold) const {
  // The least or the greatest folds read no sum: none is made.
  const bool best = fold.function() == AggregateFunction::Min || fold.function() == AggregateFunction::Max;
  fold.start_with_decimals(best ? Decimal() : sum(t), t.least, t.greatest, t.count);
}

// Every kept part is added into one Totals, marked as read from values_.
KeyFolds::Totals KeyFolds::total(const KeyedRecords& records, const KeptParts& kept) {
  Totals out;
  add_parts(records, kept, [&](size_t) -> Totals& { return out; });
  out.of = values_.get();
  if (plain_) {
    // As many plain numbers as values: no quantity is kept.
    Totals as_they_are = plain_->total(records, kept);
    // plain_->total marks its own `of`, so sum() reads at the plain values' scale; equal counts
    // mean every kept value was plain, left unconverted.
    if (as_they_are.count == out.count) return as_they_are;
  }
  return out;
}

void KeyFolds::fold(const KeyedRecords& records, const KeptParts& kept, DecimalFold& fold) {
  start(total(records, kept), fold);
}

void KeyFolds::fold_apart(const KeyedRecords& records, const KeptParts& kept, const std::vector<uint32_t>& into,
                          std::vector<DecimalFold>& folds) {
  // Only the folds some part goes into are started, once each (`of` marks
  // those started); the totals' scratch is kept between calls.
  apart_.assign(folds.size(), Totals{});
  add_parts(records, kept, [&](size_t i) -> Totals& { return apart_[into[i]]; });
  for (const uint32_t f : into) {
    // A fold that several parts share is started once, with their combined totals; folds that no
    // part goes into are left untouched.
    if (apart_[f].of) continue;
    apart_[f].of = values_.get();
    start(apart_[f], folds[f]);
  }
}

void KeyFolds::build_share_trees(const KeyedRecords& records) {
  // Each group share's tree over its shares of classes: leaves in the
  // key's order of its shares, which a group share's are a run of. Made
  // when a part first asks, as only least and greatest read them.
  const KeyIndex& index = records.index();
  const bool sums = by_scaled_;
  auto merge = [&](Top2& into, const Top2& from, bool least) {
    if (from.set1) into.offer(from.key1, from.v1, from.s1, least, sums);
    if (from.set2) into.offer(from.key2, from.v2, from.s2, least, sums);
  };
  share_tree_start_.assign(records.group_shares() + 1, 0);
  // The first pass counts each group share's shares in share_tree_start_[gs + 1] and ranks each
  // share by the order it is met; every share in a group share belongs to one key.
  share_rank_.assign(shares_.size(), 0);
  for (uint32_t key = 0; key < index.distinct(); ++key)
    for (uint32_t s = records.shares_begin(key); s < records.shares_end(key); ++s) {
      const uint32_t gs = records.group_share_in(key, records.group_of(records.share_class(s)));
      share_rank_[s] = share_tree_start_[gs + 1]++;
    }
  // Counts become starts with 2n slots each: counts of 2 and 3 give starts 0, 4 and 10.
  for (size_t gs = 0; gs < records.group_shares(); ++gs)
    share_tree_start_[gs + 1] = share_tree_start_[gs] + 2 * share_tree_start_[gs + 1];
  share_least_tree_.assign(share_tree_start_.back(), Top2{});
  share_greatest_tree_.assign(share_tree_start_.back(), Top2{});
  for (uint32_t key = 0; key < index.distinct(); ++key)
    for (uint32_t s = records.shares_begin(key); s < records.shares_end(key); ++s) {
      const Totals& t = shares_[s];
      if (t.count == 0) continue;
      const uint32_t gs = records.group_share_in(key, records.group_of(records.share_class(s)));
      // The tree has n leaves; the share's leaf is at base + n + rank.
      const uint32_t n = (share_tree_start_[gs + 1] - share_tree_start_[gs]) / 2;
      const uint32_t at = share_tree_start_[gs] + n + share_rank_[s];
      share_least_tree_[at].offer(key, t.least, t.least_scaled, true, sums);
      share_greatest_tree_[at].offer(key, t.greatest, t.greatest_scaled, false, sums);
    }
  // Internal nodes are filled as in build_group_trees.
  for (size_t gs = 0; gs < records.group_shares(); ++gs) {
    const uint32_t base = share_tree_start_[gs];
    for (uint32_t n = (share_tree_start_[gs + 1] - base) / 2; n-- > 1;)
      for (const auto& [tree, least] :
           {std::pair(&share_least_tree_, true), std::pair(&share_greatest_tree_, false)}) {
        Top2 node = (*tree)[base + 2 * n];
        merge(node, (*tree)[base + 2 * n + 1], least);
        (*tree)[base + n] = node;
      }
  }
  share_trees_built_ = true;
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += shares_.size();
}

// Adds the key's share of a group less its shares of the excluded classes. Sum and count are
// subtracted directly; the least and greatest come from querying the share tree over the runs of
// ranks between those left out.
void KeyFolds::add_share_but(Totals& to, const KeyedRecords& records, uint32_t key, uint32_t group_share,
                             const uint32_t* excluded_begin, const uint32_t* excluded_end) {
  // kNone means the key has no share in this group, so nothing is added.
  if (group_share == kNone) return;
  if (!share_trees_built_) build_share_trees(records);
  Totals rest = group_shares_[group_share];
  uint64_t visited = 0;
  ranks_.clear();
  for (const uint32_t* c = excluded_begin; c != excluded_end; ++c) {
    ++visited;
    const uint32_t share = records.share_in(key, *c);
    // An excluded class holding none of the key's records has nothing to subtract and no rank.
    if (share == KeyedRecords::kNoShare) continue;
    rest.sum -= shares_[share].sum;
    rest.count -= shares_[share].count;
    ranks_.push_back(share_rank_[share]);
  }
  // When every share is excluded, nothing is added, so no unset least or greatest is read.
  if (rest.count > 0) {
    // Ranks are sorted so the runs between them go from left to right.
    std::sort(ranks_.begin(), ranks_.end());
    const uint32_t base = share_tree_start_[group_share];
    const uint32_t n = (share_tree_start_[group_share + 1] - base) / 2;
    Top2 least, greatest;
    // The runs of shares between those left out, each a few nodes.
    auto run = [&](uint32_t l, uint32_t r) {
      // An iterative segment-tree query over the half-open leaf range [l, r). Example: n = 4,
      // run(1, 3) visits nodes 5 and 6, which are leaves 1 and 2.
      for (l += n, r += n; l < r; l >>= 1, r >>= 1) {
        // UINT32_MAX stands for no node on that side at this level.
        for (const uint32_t at : {l & 1 ? l++ : UINT32_MAX, r & 1 ? --r : UINT32_MAX}) {
          if (at == UINT32_MAX) continue;
          ++visited;
          for (const auto& [tree, into, is_least] : {std::tuple(&share_least_tree_, &least, true),
                                                     std::tuple(&share_greatest_tree_, &greatest, false)}) {
            const Top2& node = (*tree)[base + at];
            // Every node of a group share's tree holds one key's values, so its first entry is all
            // it has.
            if (node.set1) into->offer(node.key1, node.v1, node.s1, is_least, by_scaled_);
          }
        }
      }
    };
    uint32_t from = 0;
    for (const uint32_t at : ranks_) {
      if (at > from) run(from, at);
      from = at + 1;
    }
    if (from < n) run(from, n);
    least.but(kNone, rest.least, rest.least_scaled);
    greatest.but(kNone, rest.greatest, rest.greatest_scaled);
    to.add(rest, by_scaled_);
  }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->compared += visited;
}

// The group's totals less the excluded classes, met the part's way. Example, Fails: a group sum of
// 10, the key's group share 4, and an excluded class summing 3 holding 1 of the key's gives 10 - 4
// - 3 + 1 = 4.
void KeyFolds::add_group_but(Totals& to, const KeyedRecords& records, uint32_t g, KeyOutcome outcome, uint32_t key,
                             uint32_t group_share, const uint32_t* excluded_begin, const uint32_t* excluded_end) {
  // Where the test holds, the key's share of the group is the part.
  if (outcome == KeyOutcome::Holds) return add_share_but(to, records, key, group_share, excluded_begin, excluded_end);
  // Where the test fails, the key's records are not the part's.
  const bool but_key = outcome == KeyOutcome::Fails && key != kNone;
  Totals rest = groups_[g];
  if (but_key && group_share != kNone) {
    rest.sum -= group_shares_[group_share].sum;
    rest.count -= group_shares_[group_share].count;
  }
  uint64_t visited = 0;
  for (const uint32_t* c = excluded_begin; c != excluded_end; ++c) {
    ++visited;
    rest.sum -= classes_[*c].sum;
    rest.count -= classes_[*c].count;
    // The key's share of an excluded class was already taken out with the group share, so it is
    // added back to avoid subtracting it twice.
    if (const uint32_t share = but_key ? records.share_in(key, *c) : KeyedRecords::kNoShare;
        share != KeyedRecords::kNoShare) {
      rest.sum += shares_[share].sum;
      rest.count += shares_[share].count;
    }
  }
  // The excluded classes are taken in increasing position within the group, with at least one
  // present, as the caller's check ensures.
  if (rest.count > 0) {
    // The runs of classes between those left out, each a few nodes.
    const uint32_t n = static_cast<uint32_t>(records.group_classes(g).size());
    const uint32_t base = tree_start_[g];
    Top2 least, greatest;
    auto run = [&](uint32_t l, uint32_t r) {
      for (l += n, r += n; l < r; l >>= 1, r >>= 1) {
        for (const uint32_t at : {l & 1 ? l++ : UINT32_MAX, r & 1 ? --r : UINT32_MAX}) {
          if (at == UINT32_MAX) continue;
          ++visited;
          for (const auto& [tree, into, is_least] :
               {std::tuple(&least_tree_, &least, true), std::tuple(&greatest_tree_, &greatest, false)}) {
            const Top2& node = (*tree)[base + at];
            if (node.set1) into->offer(node.key1, node.v1, node.s1, is_least, by_scaled_);
            if (node.set2) into->offer(node.key2, node.v2, node.s2, is_least, by_scaled_);
          }
        }
      }
    };
    auto offer_all = [&](const Top2& l, const Top2& g) {
      ++visited;
      for (const auto& [node, into, is_least] : {std::tuple(&l, &least, true), std::tuple(&g, &greatest, false)}) {
        if (node->set1) into->offer(node->key1, node->v1, node->s1, is_least, by_scaled_);
        if (node->set2) into->offer(node->key2, node->v2, node->s2, is_least, by_scaled_);
      }
    };
    const std::vector<uint32_t>& classes = records.group_classes(g);
    // The first run and the last from the classes' own, the rest by tree.
    const uint32_t first = records.class_position(*excluded_begin);
    const uint32_t last = records.class_position(*(excluded_end - 1));
    // Classes before the first excluded one and after the last are read from the prefix and suffix
    // best keys.
    if (first > 0) offer_all(least_before_[classes[first - 1]], greatest_before_[classes[first - 1]]);
    if (last + 1 < n) offer_all(least_after_[classes[last + 1]], greatest_after_[classes[last + 1]]);
    // Only the runs between consecutive excluded classes need tree queries.
    uint32_t from = first + 1;
    for (const uint32_t* c = excluded_begin + 1; c != excluded_end; ++c) {
      const uint32_t at = records.class_position(*c);
      if (at > from) run(from, at);
      from = at + 1;
    }
    // When the test fails, the key's own values are dropped from the least and greatest.
    least.but(but_key ? key : kNone, rest.least, rest.least_scaled);
    greatest.but(but_key ? key : kNone, rest.greatest, rest.greatest_scaled);
    to.add(rest, by_scaled_);
  }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->compared += visited;
}

template <class Into>
void KeyFolds::add_parts(const KeyedRecords& records, const KeptParts& kept, Into&& into) {
  const KeyValue& found = kept.value;
  // A part counts as keyed only when the value is not null and has a key in the index; otherwise
  // it has no share anywhere.
  const bool keyed = !found.null && found.key < KeyValue::kNoKey;
  const uint32_t key = keyed ? found.key : kNone;
  // A part's records the test meets one way, of a class or a whole group:
  // `wholes` its totals, `shares` the key's share of them, `least` and
  // `greatest` its best keys.
  auto add_met = [&](Totals& to, const KeptParts::Part& part, uint32_t share, const std::vector<Totals>& wholes,
                     const std::vector<Totals>& shares, const std::vector<Top2>& least,
                     const std::vector<Top2>& greatest) {
    switch (part.outcome) {
      case KeyOutcome::Null: to.add(wholes[part.at], by_scaled_); break;
      case KeyOutcome::Holds:
        if (share != kNone) to.add(shares[share], by_scaled_);
        break;
      case KeyOutcome::Fails: {
        Totals rest = wholes[part.at];
        if (share != kNone) {
          rest.sum -= shares[share].sum;
          rest.count -= shares[share].count;
        }
        // When only the key's records were there, nothing is left to add.
        if (rest.count == 0) break;
        least[part.at].but(key, rest.least, rest.least_scaled);
        greatest[part.at].but(key, rest.greatest, rest.greatest_scaled);
        to.add(rest, by_scaled_);
        break;
      }
    }
  };
  for (size_t i = 0; i < kept.parts.size(); ++i) {
    const KeptParts::Part& part = kept.parts[i];
    Totals& to = into(i);
    // Layers are built on the first part that needs them.
    if (part.group && !groups_built_) build_groups(records);
    if (part.tier && !tiers_built_) build_tiers(records);
    if (part.group && part.excluded_end > part.excluded_begin) {
      if (!group_trees_built_) build_group_trees(records);
      add_group_but(to, records, part.at, part.outcome, key, keyed ? records.group_share_in(key, part.at) : kNone,
                    kept.excluded.data() + part.excluded_begin, kept.excluded.data() + part.excluded_end);
      continue;
    }
    if (part.group) {
      add_met(to, part, keyed ? records.group_share_in(key, part.at) : kNone, groups_, group_shares_, group_least_,
              group_greatest_);
      continue;
    }
    if (part.tier) {
      add_met(to, part, keyed ? records.tier_share_in(key, part.at) : kNone, tiers_, tier_shares_, tier_least_,
              tier_greatest_);
      continue;
    }
    const uint32_t share = keyed ? records.share_in(key, part.at) : kNone;
    // The class's met records are subtracted from `to`, sums and counts only. Example, Fails:
    // class sum 10 over 4 records, the key's share 3 over 1 record, gives a sum of 7 and a count
    // of 3 to subtract.
    if (part.minus) {
      // A class's records left out of its group's, met the part's way: of
      // sums and counts only.
      __int128 sum = 0;
      uint64_t count = 0;
      if (part.outcome != KeyOutcome::Holds) {
        sum = classes_[part.at].sum;
        count = classes_[part.at].count;
      }
      if (share != kNone && part.outcome != KeyOutcome::Null) {
        const bool holds = part.outcome == KeyOutcome::Holds;
        sum += holds ? shares_[share].sum : -shares_[share].sum;
        count = holds ? shares_[share].count : count - shares_[share].count;
      }
      to.sum -= sum;
      to.count -= count;
      continue;
    }
    add_met(to, part, share, classes_, shares_, least_, greatest_);
  }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->compared += kept.parts.size();
}

}  // namespace mq
