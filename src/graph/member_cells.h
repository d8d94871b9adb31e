// Each attribute of every record of one collection, copied as the record
// is filed when it is a number, a bool, null or a short text. A column
// builder reads these in record order, a few bytes per record, where it
// would otherwise read each record's attribute map: on a graph just built
// that is a wait for memory at every record, which costs more than the
// test the column is for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "graph/elements.h"

namespace mq {

class MemberCells {
 public:
  enum class State : uint8_t {
    Absent = 0,    // the record has no such attribute
    Held = 1,      // the value is the copy kept here
    InRecord = 2,  // read the record's own (an array, an object, a long text)
  };

  // A text of up to this many bytes is copied: the longest a string keeps
  // without a heap block of its own.
  static constexpr size_t kHeldText = 15;

  // One attribute over the records, by position. Positions past the end
  // of `states` are Absent.
  struct Column {
    std::vector<json::Value> values;  // where Held; null elsewhere
    std::vector<State> states;

    State state(size_t position) const { return position < states.size() ? states[position] : State::Absent; }
  };

  // Files the attributes of the record at `position`: the next record, or
  // one filed before whose attributes are now `members`.
  void file(size_t position, const AttributeMap& members);
  // Files the name of the record at `position`, for a collection whose
  // records have one; after file() for the same record.
  void file_name(size_t position, std::string_view name);
  // Forgets the record at `position`; the later ones move down a place.
  void erase(size_t position);

  // The column of attribute `key`; null when no record filed has it.
  const Column* column(std::string_view key) const;
  // The records' names, where file_name filed them (never Absent then).
  const Column& names() const { return names_; }
  // The records filed.
  size_t size() const { return size_; }

 private:
  std::map<std::string, Column, std::less<>> columns_;
  Column names_;
  size_t size_ = 0;
};

}  // namespace mq
