// What a variable of a policy expression is bound to while the evaluator
// walks a collection, and the items of the collection it walks.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/group_folds.h"
#include "evaluation/records.h"
#include "support/json_value.h"

namespace mq {

// The items of one group of a grouping: records of a graph collection, or
// JSON items of an array. A grouping that folds its aggregations as it
// walks keeps no items: `folder` holds each aggregation of `plan` over
// them, as its group `folded`.
struct Group {
  std::vector<RecordRef> records;
  std::vector<const json::Value*> items;
  const GroupFoldPlan* plan = nullptr;
  GroupFolder* folder = nullptr;
  size_t folded = 0;

  // Adds an item as it lies: a record, or a JSON value pointed to where
  // the walk meets it.
  void add(const ItemRef& item) {
    if (const RecordRef* r = item.record()) records.push_back(*r);
    else items.push_back(item.value());
  }
};

// A variable bound to one item: an item of a resolved collection, a record
// of a graph collection, or a group's items (a JSON array). The item
// itself is built only when a use needs all of it.
class Binding {
 public:
  Binding(std::string_view name, const ItemRef& item, const RecordReader& reader)
      : name_(name), item_(item.value()), reader_(&reader) {
    if (const RecordRef* r = item.record()) record_ = *r;
  }
  Binding(std::string_view name, const Group* group, const RecordReader& reader)
      : name_(name), group_(group), reader_(&reader) {}

  std::string_view name() const { return name_; }
  const Group* group() const { return group_; }
  // The record bound, when the item is one.
  const RecordRef* record() const { return item_ || group_ ? nullptr : &record_; }
  const json::Value& item() const {
    if (item_) return *item_;
    if (!built_) built_ = build();
    return *built_;
  }
  json::Value member(std::string_view key) const {
    if (!item_ && !built_) {
      if (group_) return json::Value();  // an array has no members
      return reader_->member(record_, record_field(record_.kind, key), key);
    }
    const json::Value* m = item().find(key);
    return m ? *m : json::Value();
  }

 private:
  json::Value build() const {
    if (!group_) return reader_->whole(record_);
    json::Array items;
    items.reserve(group_->records.size() + group_->items.size());
    for (const RecordRef& r : group_->records) items.push_back(reader_->whole(r));
    for (const json::Value* v : group_->items) items.push_back(*v);
    return json::Value(std::move(items));
  }

  std::string_view name_;
  const json::Value* item_ = nullptr;
  RecordRef record_;
  const Group* group_ = nullptr;
  const RecordReader* reader_ = nullptr;
  mutable std::optional<json::Value> built_;
};

// The items a quantifier, grouping or aggregation walks: a graph
// collection's records in place, a group's items, or resolved items.
struct Source {
  std::optional<RecordCollection> records;
  const Group* group = nullptr;
  std::vector<json::Value> items;

  // Whether the items visited are records (of a graph collection or a group).
  bool visits_records() const { return records || (group && !group->records.empty()); }
  // The kind of record visited (any kind when no record is).
  RecordKind kind() const {
    if (records) return records->kind;
    if (group && !group->records.empty()) return group->records.front().kind;
    return RecordKind::Flow;
  }
  // The kind of record visited; none when the items are values, for
  // which no column of the graph is read or built.
  std::optional<RecordKind> record_kind() const {
    if (!visits_records()) return std::nullopt;
    return kind();
  }

  // Calls visit(item) for each item in order, item a RecordRef or a JSON
  // value (each an ItemRef), while it returns true. `reads_records`:
  // whether the visits read the records' members (else they are not
  // fetched ahead).
  template <class Visit>
  void each(const Graph& graph, Visit&& visit, bool reads_records = true) const {
    if (records) {
      records->each(graph, visit, reads_records);
      return;
    }
    // A group's records and values, and a value's items, are counted here;
    // a graph collection's, by its walk.
    size_t read = 0;
    auto read_one = [&](const auto& item) {
      ++read;
      return visit(item);
    };
    if (group) {
      bool going = true;
      for (const RecordRef& r : group->records)
        if (!(going = read_one(r))) break;
      if (going)
        for (const json::Value* v : group->items)
          if (!read_one(*v)) break;
    } else {
      for (const json::Value& item : items)
        if (!read_one(item)) break;
    }
    EvaluationWork::walk(read);
  }
};

}  // namespace mq
