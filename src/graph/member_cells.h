// Each attribute of every record of one collection, copied as the record
// is filed when it is a number, a bool, null or a short text, and each
// record's name. A column builder reads these in record order, a few bytes
// per record, where it would otherwise read each record's attribute map:
// on a graph just built that is a wait for memory at every record, which
// costs more than the test the column is for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/attribute_columns.h"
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
    // Where Held (null elsewhere); it ends after the last value held, so
    // an attribute no cell holds (an object, say) costs a byte per record.
    std::vector<json::Value> values;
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
  // The records' names by position, where file_name filed them: each a
  // text column's own form, so that a column of names can read them in
  // place. A name longer than such a text holds whole is copied here.
  const std::vector<TextColumn::Text>& names() const { return names_; }
  // The records filed.
  size_t size() const { return size_; }

  MemberCells() = default;
  // A copy's long names are its own copies.
  MemberCells(const MemberCells& other);
  MemberCells& operator=(const MemberCells& other);
  MemberCells(MemberCells&&) noexcept = default;
  MemberCells& operator=(MemberCells&&) noexcept = default;

 private:
  std::map<std::string, Column, std::less<>> columns_;
  std::vector<TextColumn::Text> names_;
  std::vector<std::unique_ptr<const std::string>> long_names_;  // by position; null for a name held whole
  size_t size_ = 0;
};

}  // namespace mq
