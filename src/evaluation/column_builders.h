// A number or text column made one record at a time, in collection order:
// the builders of one column and of several columns in one walk share them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graph/attribute_columns.h"
#include "evaluation/key_numbers.h"
#include "evaluation/text_bytes.h"
#include "support/json_value.h"

namespace mq {

// Integers up to 2^53 in magnitude are exact doubles, and a whole double
// below it reads back through its shortest text as that integer.
inline constexpr uint64_t kExactIntegerBound = uint64_t{1} << 53;

// An integer the value holds exactly, of magnitude at most 2^53: what sums
// add up without a decimal, and what a number column marks kInteger.
inline bool exact_integer(const json::Value& v, int64_t& out) {
  if (v.kind() == json::Kind::U64 && v.as_u64() <= kExactIntegerBound) {
    out = static_cast<int64_t>(v.as_u64());
    return true;
  }
  if (v.kind() == json::Kind::I64 && v.as_i64() >= -static_cast<int64_t>(kExactIntegerBound)) {
    out = v.as_i64();
    return true;
  }
  return false;
}

// What RecordReader::number reads of each record's member.
class NumberColumnBuilder {
 public:
  explicit NumberColumnBuilder(size_t records) {
    column_.values.resize(records);
    column_.is_number.resize(records);
  }

  // The member of the record at `position` (null when it has none). Each
  // position is written, a number or none (zero): to_f64's reading spelled
  // out per kind, so a walk calls nothing.
  void add(uint32_t position, const json::Value* v) {
    double value = 0;
    uint8_t number = 0;
    if (v) {
      switch (v->kind()) {
        case json::Kind::U64:
          value = static_cast<double>(v->as_u64());
          number = v->as_u64() <= kExactIntegerBound ? NumberColumn::kInteger : 1;
          break;
        case json::Kind::I64:
          value = static_cast<double>(v->as_i64());
          number = v->as_i64() >= -static_cast<int64_t>(kExactIntegerBound) ? NumberColumn::kInteger : 1;
          break;
        case json::Kind::F64:
          value = v->as_f64();
          number = 1;
          break;
        default: break;
      }
    }
    column_.values[position] = value;
    column_.is_number[position] = number;
    every_kind_ &= number;
  }

  NumberColumn finish() {
    column_.all_integers = every_kind_ == NumberColumn::kInteger;
    return std::move(column_);
  }

 private:
  NumberColumn column_;
  uint8_t every_kind_ = NumberColumn::kInteger;  // the kinds met, and-ed
};

// What RecordReader::text reads of each record's member, coded while the
// distinct texts are few; a coded column keeps no texts per record.
class TextColumnBuilder {
 public:
  explicit TextColumnBuilder(size_t records, bool keeps_texts = true)
      // Codes pay when a test of every distinct text costs a fraction of
      // testing every record.
      : records_(records),
        most_distinct_(std::min<size_t>(kMostCodedTexts, records / 4)),
        keeps_texts_(keeps_texts),
        coded_(most_distinct_ > 0) {
    if (coded_) {
      column_.codes.reserve(records);
      column_.distinct.reserve(most_distinct_);
    } else if (keeps_texts_) {
      column_.values.reserve(records);
    }
  }

  // The next record's member: a text or none.
  void add(bool is_text, std::string_view text) {
    const TextColumn::Text t = is_text ? TextColumn::Text(text) : TextColumn::Text();
    if (coded_) return add_coded(t, text);
    column_.values.push_back(t);
  }
  void add(const json::Value* v) {
    const bool is_text = v && v->is_string();
    add(is_text, is_text ? std::string_view(v->as_string()) : std::string_view());
  }

  TextColumn finish() { return std::move(column_); }

  // The column of `n` texts the graph keeps itself for as long as the
  // column: coded when few are distinct, else read where they are kept.
  // Names mostly differ from each other, so coding stops as soon as half
  // of a first stretch of them are distinct.
  static TextColumn over(const TextColumn::Text* texts, size_t n) {
    constexpr size_t kStretch = 256;
    TextColumnBuilder builder(n, false);
    for (size_t i = 0; i < n && builder.coded_; ++i) {
      builder.add_coded(texts[i], texts[i].view());
      if (i + 1 == kStretch && builder.column_.distinct.size() * 2 > kStretch) builder.stop_coding();
    }
    if (builder.coded_) return builder.finish();
    TextColumn column;
    column.kept = texts;
    return column;
  }

 private:
  void add_coded(const TextColumn::Text& t, std::string_view text) {
    if (!t.is_text()) {
      column_.codes.push_back(0);
      return;
    }
    uint32_t number = code_of_.find(TextKey{text});
    if (number == code_of_.kNone) {
      if (column_.distinct.size() == most_distinct_) {
        stop_coding();
        if (keeps_texts_) column_.values.push_back(t);
        return;
      }
      // Keyed by views of the distinct texts, which never move: room for
      // all of them is reserved up front.
      column_.distinct.push_back(t);
      number = code_of_.number(TextKey{column_.distinct.back().view()});
    }
    column_.codes.push_back(static_cast<uint16_t>(number + 1));
  }

  // Too many distinct texts: each record so far gets its text back.
  void stop_coding() {
    coded_ = false;
    if (keeps_texts_) {
      column_.values.reserve(records_);
      for (uint16_t code : column_.codes)
        column_.values.push_back(code ? column_.distinct[code - 1] : TextColumn::Text());
    }
    column_.codes = {};
    column_.distinct = {};
  }

  // At most this many distinct texts are coded (codes are two bytes).
  static constexpr size_t kMostCodedTexts = 4096;
  TextColumn column_;
  // Texts alone, byte for byte: a filter tests a text member against a
  // text, so a number, a bool or null is no code, whatever its group text.
  FirstSightNumbers<TextKey, TextKeyHash> code_of_;
  size_t records_;
  size_t most_distinct_;
  bool keeps_texts_;  // else the texts are kept elsewhere and only coded here
  bool coded_;
};

}  // namespace mq
