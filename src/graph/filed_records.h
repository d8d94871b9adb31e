// A collection of records keyed by identifier together with what the graph
// files from each record beside it: its attributes and its name (see
// member_cells.h) and, through `Filing`, whatever else its kind files (a
// flow's quantity and ends, see flow_filing.h; the first record of each
// name, see name_filing.h); a kind without attributes files no cells. Its
// put, edit_attribute and erase are the only writes to the records, and
// each files the record as it writes it and drops the graph's columns,
// which describe the records as they were: a writer of the graph cannot
// forget either, and a reader whose cells or filing are out of step with
// the records (see in_step()) is told so.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "graph/attribute_columns.h"
#include "graph/elements.h"
#include "graph/member_cells.h"
#include "graph/ordered_map.h"
#include "support/uuid.h"

namespace mq {

// The attributes a record's cells are filed from: an entity instance's
// fields, every other record's attributes.
inline const AttributeMap& filed_members(const Instance& i) { return i.fields; }
inline AttributeMap& filed_members(Instance& i) { return i.fields; }
template <class V>
auto filed_members(V& v) -> decltype((v.attributes)) {
  return v.attributes;
}

// A kind with no attributes (a pattern) files no cells.
template <class V>
constexpr bool kHasFiledMembers = requires(const V& v) { filed_members(v); };

// A kind that files nothing beyond its cells.
struct NoFiling {
  template <class V>
  void add(size_t, const V&) {}
  template <class V>
  void replace(size_t, const V&, const V&) {}
  template <class V>
  void erase(size_t, const V&) {}
  template <class V>
  void edit_attribute(size_t, const V&) {}
};

// Whether `cells` filed every write to `records`: their counts of writes
// agree, not only their sizes, and a named record's name is filed.
template <class V>
bool filed_in_step(const OrderedMap<Uuid, V>& records, const MemberCells& cells) {
  if constexpr (!kHasFiledMembers<V>) return true;
  if (cells.writes() != records.writes() || cells.size() != records.size()) return false;
  if constexpr (requires(const V& v) { v.name; }) return cells.names().size() == records.size();
  return true;
}

// Whether `filing` filed every write to `records`, for a filing that
// counts them (one that files nothing has nothing to be out of step).
template <class V, class Filing>
bool filing_in_step(const OrderedMap<Uuid, V>& records, const Filing& filing) {
  if constexpr (requires { filing.writes(); })
    return filing.writes() == records.writes() && filing.size() == records.size();
  return true;
}

template <class V, class Filing = NoFiling>
class FiledRecords {
 public:
  using Records = OrderedMap<Uuid, V>;

  const Records& records() const { return records_; }
  // Whether the cells and the filing filed every write to the records.
  bool in_step() const { return filed_in_step(records_, cells_) && filing_in_step(records_, filing_); }
  // The cells and the filing, or null when they are out of step with the
  // records (a write to them that was not filed): a reader then reads the
  // records.
  const MemberCells* cells() const { return in_step() ? &cells_ : nullptr; }
  const Filing* filing() const { return in_step() ? &filing_ : nullptr; }

  // Inserts `value` at the end, or replaces the record of its key in place;
  // `context` is what the filing needs besides the record. Returns whether
  // the key was new.
  template <class... Context>
  bool put(V value, ColumnStore& columns, Context&&... context) {
    columns.drop();
    const Uuid id = id_of(value);
    if (const std::optional<size_t> position = records_.position(id)) {
      V& record = records_.edit(*position);
      V before = std::move(record);
      record = std::move(value);
      if constexpr (kHasFiledMembers<V>) cells_.replace(*position, filed_members(before), filed_members(record));
      if constexpr (kReadsRecords)
        filing_.replace(*position, before, record, std::as_const(records_), std::forward<Context>(context)...);
      else
        filing_.replace(*position, before, record, std::forward<Context>(context)...);
      file_name(*position, record);
      return false;
    }
    const size_t position = records_.size();
    records_.insert_or_assign(id, std::move(value));
    const V& record = records_.at(position).second;
    if constexpr (kHasFiledMembers<V>) cells_.add(filed_members(record));
    if constexpr (kReadsRecords)
      filing_.add(position, record, std::as_const(records_), std::forward<Context>(context)...);
    else
      filing_.add(position, record, std::forward<Context>(context)...);
    file_name(position, record);
    return true;
  }

  // Sets attribute `key` of the record at `position` to what
  // `edit(json::Value& value, bool had)` makes of it: its present value,
  // or a null one the record did not have (`had` false). Only that key is
  // filed anew.
  template <class Edit>
  void edit_attribute(size_t position, std::string_view key, ColumnStore& columns, Edit&& edit) {
    columns.drop();
    AttributeMap& members = filed_members(records_.edit(position));
    const bool had = members.contains(key);
    json::Value& value = members[key];
    edit(value, had);
    cells_.refile(position, key, &value);
    filing_.edit_attribute(position, records_.at(position).second);
  }

  // Removes the record of `id`, keeping the order of the others.
  bool erase(const Uuid& id, ColumnStore& columns) {
    const std::optional<size_t> position = records_.position(id);
    if (!position) return false;
    columns.drop();
    if constexpr (!kReadsRecords) filing_.erase(*position, records_.at(*position).second);
    records_.erase(id);
    if constexpr (kHasFiledMembers<V>) cells_.erase(*position);
    if constexpr (kReadsRecords) filing_.erased(std::as_const(records_));
    return true;
  }

  // Changes what the filing holds without changing a record (an entity
  // added gives the flows' ends that name it a slot).
  template <class Change>
  void refile(ColumnStore& columns, Change&& change) {
    columns.drop();
    change(filing_);
  }

  void reserve(size_t n) { records_.reserve(n); }

 private:
  // A filing that confirms what it finds against the records (a name, see
  // name_filing.h) is handed them with each write.
  static constexpr bool kReadsRecords = requires { Filing::kReadsRecords; };

  static Uuid id_of(const V& v) {
    if constexpr (requires { v.id(); }) {
      return v.id();
    } else {
      return v.id;
    }
  }
  void file_name(size_t position, const V& record) {
    if constexpr (kHasFiledMembers<V> && requires { record.name; }) cells_.file_name(position, record.name);
  }

  Records records_;
  MemberCells cells_;
  Filing filing_;
};

}  // namespace mq
