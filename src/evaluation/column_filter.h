// A truth test over the records of one graph collection, decided from the
// graph's columns a block of records at a time. Each record's answer is
// true, false, or undecided when a member the test reads is absent there or
// not of its column's type: such a record is left to the caller, which
// decides it the way it decides any record, so every outcome and error stays
// what reading the records one by one gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/attribute_columns.h"
#include "policy/expression.h"
#include "evaluation/records.h"

namespace mq {

// One node of a column filter.
struct ColumnTest {
  enum class Kind : uint8_t {
    Constant,  // `truth` for every record
    Number,    // a numeric test of a member against the number literal
    Text,      // a text test (=, !=, CONTAINS, STARTSWITH, ENDSWITH) of a member against the text literal
    And,
    Or,
    Not,
  };
  Kind kind = Kind::Constant;
  bool truth = false;             // Constant
  BinaryOp op = BinaryOp::Equal;  // Number, Text
  std::string key;                // Number, Text: the member
  bool member_left = true;        // Number, Text: the member is the left operand
  double number = 0;              // Number
  std::string text;               // Text
  int left = -1, right = -1;      // And, Or: the operands; Not: left
};

class ColumnFilter {
 public:
  static constexpr size_t kBlock = 512;
  static constexpr uint8_t kUndecided = 2;

  // Whether records of `kind` have a number column of member `key` (their
  // quantity, or an attribute); has_text_column tells the same of texts.
  static bool has_number_column(RecordKind kind, std::string_view key);

  // The tests (`root` the whole filter) over the records of `kind`; none
  // when a member tested has no column there.
  static std::optional<ColumnFilter> make(std::vector<ColumnTest> tests, int root, const RecordReader& reader,
                                          RecordKind kind);

  // Takes `tests` (and `root`) in place of its own when they read the
  // same members in the same places, keeping its columns: the same filter
  // with other literals. False, changing nothing, otherwise.
  bool retest(std::vector<ColumnTest>& tests, int root);

  // Whether no record is ever left undecided: every member tested is one
  // every record holds (a flow's quantity).
  bool decides_all() const { return decides_all_; }

  // A test, whose literal (number, text or truth) may be changed; what it
  // tests and where must stay. literals_changed() must follow the changes.
  ColumnTest& test(size_t i) { return tests_[i]; }
  // Answers again what the old literals decided ahead of any block.
  void literals_changed() { answer_codes(); }

  // Records of the kind in the graph, all of which decide() covers.
  size_t size() const { return size_; }
  // The answers for the records at positions [start, start + len) of the
  // kind's map, len at most kBlock: 0, 1 or kUndecided each.
  const uint8_t* decide(size_t start, size_t len);

  // Calls block(start, len, answers) for each block of records in order
  // while it returns true.
  template <class Block>
  void each_block(Block&& block) {
    for (size_t start = 0; start < size_; start += kBlock) {
      const size_t len = std::min(kBlock, size_ - start);
      if (!block(start, len, decide(start, len))) return;
    }
  }

 private:
  // Where a Number or Text test reads its member.
  struct Source {
    const double* numbers = nullptr;
    const uint8_t* is_number = nullptr;  // null: every record holds a number
    const TextColumn::Text* texts = nullptr;
    // A coded column's codes and, by code, the test's answer for each
    // distinct text (kUndecided for code 0, no text).
    const uint16_t* codes = nullptr;
    const TextColumn* column = nullptr;
    std::vector<uint8_t> code_answers;
  };
  ColumnFilter() = default;
  // Each distinct text's answer to the Text tests of coded columns.
  void answer_codes();
  void fill(const ColumnTest& t, const Source& s, size_t start, size_t len, uint8_t* out) const;
  void answers(int node, size_t start, size_t len, uint8_t* out) const;
  size_t height(int node) const;

  std::vector<ColumnTest> tests_;
  std::vector<Source> sources_;
  std::vector<std::shared_ptr<const void>> columns_;  // keeps the columns read alive
  int root_ = -1;
  size_t size_ = 0;
  bool decides_all_ = true;
  mutable std::vector<uint8_t> scratch_;
};

}  // namespace mq
