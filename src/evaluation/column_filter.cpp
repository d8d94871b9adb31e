#include "evaluation/column_filter.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graph/graph.h"
#include "evaluation/columns_together.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"
#include "evaluation/text_columns.h"

namespace mq {
namespace {

#if defined(__SSE2__)
// The test `Op` of two numbers against the literal at once, as all-ones or
// all-zero lanes; each lane's answer is the scalar comparison's, NaN included.
template <BinaryOp Op>
__m128d test_two(__m128d x, __m128d c) {
  if constexpr (Op == BinaryOp::Equal) return _mm_cmpeq_pd(x, c);
  else if constexpr (Op == BinaryOp::NotEqual) return _mm_cmpneq_pd(x, c);
  else if constexpr (Op == BinaryOp::GreaterThan) return _mm_cmpgt_pd(x, c);
  else if constexpr (Op == BinaryOp::LessThan) return _mm_cmplt_pd(x, c);
  else if constexpr (Op == BinaryOp::GreaterThanOrEqual) return _mm_cmpge_pd(x, c);
  else return _mm_cmple_pd(x, c);
}

// Eight truths from eight bits: byte k of the word is bit k (0 or 1), the
// byte order of memory on a little-endian machine.
inline uint64_t bytes_of_bits(unsigned bits) {
  const uint64_t spread = (bits * 0x0101010101010101ULL) & 0x8040201008040201ULL;
  return ((spread + 0x7F7F7F7F7F7F7F7FULL) >> 7) & 0x0101010101010101ULL;
}
#endif

// The truth of folding's test of each number against the literal `c`.
void test_numbers(BinaryOp op, const double* numbers, size_t n, double c, bool number_left, uint8_t* out) {
  auto fill = [&]<BinaryOp Op>() {
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
      // Eight numbers a turn: four paired compares and one 8-byte store.
      const __m128d literal = _mm_set1_pd(c);
      for (; i + 8 <= n; i += 8) {
        const unsigned bits =
            static_cast<unsigned>(_mm_movemask_pd(test_two<Op>(_mm_loadu_pd(numbers + i), literal))) |
            static_cast<unsigned>(_mm_movemask_pd(test_two<Op>(_mm_loadu_pd(numbers + i + 2), literal))) << 2 |
            static_cast<unsigned>(_mm_movemask_pd(test_two<Op>(_mm_loadu_pd(numbers + i + 4), literal))) << 4 |
            static_cast<unsigned>(_mm_movemask_pd(test_two<Op>(_mm_loadu_pd(numbers + i + 6), literal))) << 6;
        const uint64_t eight = bytes_of_bits(bits);
        std::memcpy(out + i, &eight, sizeof eight);
      }
    }
#endif
    for (; i < n; ++i) out[i] = compares(Op, numbers[i], c) ? 1 : 0;
  };
  if (!number_left) op = operator_facts(op).swapped.value_or(op);
  switch (op) {
    case BinaryOp::Equal: return fill.operator()<BinaryOp::Equal>();
    case BinaryOp::NotEqual: return fill.operator()<BinaryOp::NotEqual>();
    case BinaryOp::GreaterThan: return fill.operator()<BinaryOp::GreaterThan>();
    case BinaryOp::LessThan: return fill.operator()<BinaryOp::LessThan>();
    case BinaryOp::GreaterThanOrEqual: return fill.operator()<BinaryOp::GreaterThanOrEqual>();
    default: return fill.operator()<BinaryOp::LessThanOrEqual>();
  }
}

// CONTAINS `c` (not empty) of each text; kUndecided where the member is
// no text. A text of at most kInline bytes lies inside its 16-byte column
// entry, at one offset in every entry, and is searched in a register: each
// place is compared with c's first and last bytes at once, and only a
// place matching both is compared whole. Four entries are first tested
// together: when all hold such texts and no place in them matches both
// bytes, none contains c.
void test_contains(const TextColumn::Text* texts, size_t n, std::string_view c, uint8_t* out) {
  using Text = TextColumn::Text;
  const size_t k = c.size();
  size_t i = 0;
#if defined(__SSE2__)
  if constexpr (sizeof(Text) == 16 && std::is_trivially_copyable_v<Text>) {
    const Text probe("a");
    const size_t offset = static_cast<size_t>(probe.view().data() - reinterpret_cast<const char*>(&probe));
    const bool in_entry = offset + Text::kInline <= sizeof(Text);
    const __m128i first = _mm_set1_epi8(c.front()), last = _mm_set1_epi8(c.back());
    auto places = [&](const Text& t, __m128i& bytes) {
      std::memcpy(&bytes, &t, sizeof bytes);
      const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, first)));
      const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, last)));
      return starts & (ends >> (k - 1));
    };
    auto one = [&](const Text& t) -> uint8_t {
      if (!t.is_text()) return ColumnFilter::kUndecided;
      const std::string_view s = t.view();
      if (s.size() < k) return 0;
      if (s.size() > Text::kInline || !in_entry) return s.find(c) != std::string_view::npos;
      __m128i bytes;
      // The places where c fits inside the text.
      const unsigned inside = ((1u << (s.size() - k + 1)) - 1) << offset;
      for (unsigned at = places(t, bytes) & inside; at; at &= at - 1)
        if (k <= 2 || std::memcmp(reinterpret_cast<const char*>(&t) + std::countr_zero(at) + 1, c.data() + 1,
                                  k - 2) == 0)
          return 1;
      return 0;
    };
    if (k <= Text::kInline && in_entry) {
      // The places where c fits inside an entry's inline bytes.
      const unsigned window = ((1u << (Text::kInline - k + 1)) - 1) << offset;
      for (; i + 4 <= n; i += 4) {
        __m128i bytes;
        bool short_texts = true;
        unsigned any = 0;
        for (size_t j = 0; j < 4; ++j) {
          const Text& t = texts[i + j];
          short_texts = short_texts && t.is_text() && t.view().size() <= Text::kInline;
          any |= places(t, bytes) & window;
        }
        if (any == 0 && short_texts) {
          std::memset(out + i, 0, 4);
          continue;
        }
        for (size_t j = 0; j < 4; ++j) out[i + j] = one(texts[i + j]);
      }
    }
    for (; i < n; ++i) out[i] = one(texts[i]);
    return;
  }
#endif
  for (; i < n; ++i)
    out[i] = texts[i].is_text() ? uint8_t(texts[i].view().find(c) != std::string_view::npos) : ColumnFilter::kUndecided;
}

// Folding's text test of each text against the literal; kUndecided where
// the member is no text.
void test_texts(BinaryOp op, const TextColumn::Text* texts, size_t n, std::string_view c, bool text_left,
                uint8_t* out) {
  auto fill = [&](auto test) {
    for (size_t i = 0; i < n; ++i)
      out[i] = texts[i].is_text() ? uint8_t(test(texts[i].view())) : ColumnFilter::kUndecided;
  };
  if (op == BinaryOp::Equal || op == BinaryOp::NotEqual) {
    const TextColumn::Text literal(c);
    const uint8_t equal = op == BinaryOp::Equal ? 1 : 0;
    for (size_t i = 0; i < n; ++i)
      out[i] = texts[i].is_text() ? uint8_t((texts[i] == literal) == equal) : ColumnFilter::kUndecided;
    return;
  }
  if (text_left && op == BinaryOp::StartsWith && c.size() <= TextColumn::Text::kInline) {
    const TextColumn::Text prefix(c);
    for (size_t i = 0; i < n; ++i)
      out[i] = texts[i].is_text() ? uint8_t(texts[i].starts_with(prefix)) : ColumnFilter::kUndecided;
    return;
  }
  if (text_left) {
    // An empty literal is found in every text, at either end.
    if (c.empty()) return fill([](std::string_view) { return true; });
    if (op == BinaryOp::Contains) return test_contains(texts, n, c, out);
    // One byte read before the whole comparison turns most texts away.
    if (op == BinaryOp::StartsWith)
      return fill([c](std::string_view t) { return !t.empty() && t.front() == c.front() && t.starts_with(c); });
    return fill([c](std::string_view t) { return !t.empty() && t.back() == c.back() && t.ends_with(c); });
  }
  fill([op, c](std::string_view t) { return text_test(op, c, t); });
}

}  // namespace

bool ColumnFilter::has_number_column(RecordKind kind, std::string_view key) {
  const RecordField field = record_field(kind, key);
  return field == RecordField::Quantity || field == RecordField::Attribute;
}

std::optional<ColumnFilter> ColumnFilter::make(std::vector<ColumnTest> tests, int root, const RecordReader& reader,
                                               RecordKind kind) {
  ColumnFilter f;
  f.size_ = record_count(reader.graph(), kind);
  f.sources_.resize(tests.size());
  // The columns of several attributes are made in one walk.
  std::vector<std::string_view> numbers, texts;
  for (const ColumnTest& t : tests) {
    if (t.kind == ColumnTest::Kind::Number) numbers.push_back(t.key);
    if (t.kind == ColumnTest::Kind::Text) texts.push_back(t.key);
  }
  build_attribute_columns(reader, kind, numbers, texts);
  for (size_t i = 0; i < tests.size(); ++i) {
    const ColumnTest& t = tests[i];
    Source& s = f.sources_[i];
    if (t.kind == ColumnTest::Kind::Number) {
      const RecordField field = record_field(kind, t.key);
      if (field == RecordField::Quantity) {
        s.numbers = reader.graph().flow_quantities();
        if (!s.numbers) return std::nullopt;
      } else if (field == RecordField::Attribute) {
        auto column = attribute_number_column(reader, kind, t.key);
        s.numbers = column->values.data();
        s.is_number = column->is_number.data();
        f.columns_.push_back(std::move(column));
        f.decides_all_ = false;
      } else {
        return std::nullopt;
      }
    } else if (t.kind == ColumnTest::Kind::Text) {
      if (!has_text_column(kind, t.key)) return std::nullopt;
      auto column = member_text_column(reader, kind, t.key);
      s.texts = column->texts();
      if (!column->codes.empty()) {
        s.codes = column->codes.data();
        s.column = column.get();
      }
      f.columns_.push_back(std::move(column));
      f.decides_all_ = false;
    }
  }
  f.tests_ = std::move(tests);
  f.root_ = root;
  f.scratch_.resize(kBlock * (f.height(root) + 1));
  f.answer_codes();
  return f;
}

void ColumnFilter::answer_codes() {
  for (size_t i = 0; i < tests_.size(); ++i) {
    const ColumnTest& t = tests_[i];
    Source& s = sources_[i];
    if (t.kind != ColumnTest::Kind::Text || !s.codes) continue;
    const std::vector<TextColumn::Text>& distinct = s.column->distinct;
    s.code_answers.resize(distinct.size() + 1);
    s.code_answers[0] = kUndecided;
    test_texts(t.op, distinct.data(), distinct.size(), t.text, t.member_left, s.code_answers.data() + 1);
  }
}

bool ColumnFilter::retest(std::vector<ColumnTest>& tests, int root) {
  if (root != root_ || tests.size() != tests_.size()) return false;
  for (size_t i = 0; i < tests.size(); ++i)
    if (tests[i].kind != tests_[i].kind || tests[i].key != tests_[i].key || tests[i].left != tests_[i].left ||
        tests[i].right != tests_[i].right)
      return false;
  tests_ = std::move(tests);
  answer_codes();
  return true;
}

size_t ColumnFilter::height(int node) const {
  const ColumnTest& t = tests_[static_cast<size_t>(node)];
  switch (t.kind) {
    case ColumnTest::Kind::And:
    case ColumnTest::Kind::Or: return 1 + std::max(height(t.left), height(t.right));
    case ColumnTest::Kind::Not: return 1 + height(t.left);
    default: return 1;
  }
}

const uint8_t* ColumnFilter::decide(size_t start, size_t len) {
  // Every walk that decides records from columns asks here, a block at a time.
  EvaluationWork::walk(len);
  answers(root_, start, len, scratch_.data());
  return scratch_.data();
}

void ColumnFilter::fill(const ColumnTest& t, const Source& s, size_t start, size_t len, uint8_t* out) const {
  if (t.kind == ColumnTest::Kind::Text) {
    if (s.codes) {
      const uint16_t* codes = s.codes + start;
      const uint8_t* answer = s.code_answers.data();
      for (size_t i = 0; i < len; ++i) out[i] = answer[codes[i]];
      return;
    }
    return test_texts(t.op, s.texts + start, len, t.text, t.member_left, out);
  }
  test_numbers(t.op, s.numbers + start, len, t.number, t.member_left, out);
  if (const uint8_t* is_number = s.is_number ? s.is_number + start : nullptr)
    for (size_t i = 0; i < len; ++i) out[i] = is_number[i] ? out[i] : kUndecided;
}

// Fills out[0, len) with each record's answer; the blocks after `out` are
// free for the operands. An operand left undecided leaves And, Or and Not
// undecided: the record's other operand may still fail or be no truth value.
void ColumnFilter::answers(int node, size_t start, size_t len, uint8_t* out) const {
  const ColumnTest& t = tests_[static_cast<size_t>(node)];
  uint8_t* rest = out + kBlock;
  switch (t.kind) {
    case ColumnTest::Kind::Constant: std::fill(out, out + len, t.truth ? 1 : 0); return;
    case ColumnTest::Kind::Number:
    case ColumnTest::Kind::Text: return fill(t, sources_[static_cast<size_t>(node)], start, len, out);
    case ColumnTest::Kind::Not:
      answers(t.left, start, len, out);
      for (size_t i = 0; i < len; ++i) out[i] = out[i] == kUndecided ? kUndecided : out[i] ^ 1;
      return;
    case ColumnTest::Kind::And:
    case ColumnTest::Kind::Or: {
      answers(t.left, start, len, out);
      answers(t.right, start, len, rest);
      const bool both = t.kind == ColumnTest::Kind::And;
      if (decides_all_) {
        if (both) for (size_t i = 0; i < len; ++i) out[i] &= rest[i];
        else for (size_t i = 0; i < len; ++i) out[i] |= rest[i];
        return;
      }
      for (size_t i = 0; i < len; ++i) {
        const uint8_t either = out[i] | rest[i];
        out[i] = (either & kUndecided) ? kUndecided : both ? (out[i] & rest[i]) : either;
      }
      return;
    }
  }
}

}  // namespace mq
