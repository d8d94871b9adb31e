#include "parser/peg/tree.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/unicode.h"

namespace mq::parser {

namespace {

// Characters before `offset`, counted from the nearest mark at or before it.
size_t chars_before(const detail::TreeData& data, size_t offset) {
  const auto& marks = data.char_marks;
  auto it = std::upper_bound(marks.begin(), marks.end(), offset,
                             [](size_t o, const detail::CharMark& m) { return o < m.byte; });
  if (it == marks.begin()) return count_chars(data.text, 0, offset);
  --it;
  return it->chars + count_chars(data.text, it->byte, offset);
}

}  // namespace

namespace detail {

LineColumn line_column_in(const TreeData& data, size_t offset) {
  const auto& starts = data.line_starts;
  // The last line that starts at or before the offset: searched from the
  // hint in steps that double, or in the whole table when the offset lies
  // before the hint.
  auto first = starts.begin(), last = starts.end();
  if (const size_t hint = data.line_hint.load(std::memory_order_relaxed);
      hint < starts.size() && starts[hint] <= offset) {
    size_t low = hint, step = 1;
    while (low + step < starts.size() && starts[low + step] <= offset) {
      low += step;
      step *= 2;
    }
    first = starts.begin() + static_cast<std::ptrdiff_t>(low);
    last = starts.begin() + static_cast<std::ptrdiff_t>(std::min(low + step, starts.size()));
  }
  auto it = std::upper_bound(first, last, offset);
  const size_t line_index = static_cast<size_t>(it - starts.begin()) - 1;
  data.line_hint.store(line_index, std::memory_order_relaxed);
  const size_t line_start = starts[line_index];
  if (offset - line_start <= kCharMarkSpacing || data.char_marks.empty()) {
    return LineColumn{line_index + 1, 1 + count_chars(data.text, line_start, offset)};
  }
  // A line feed always stands on its own as a character, so the characters
  // between the line start and the offset are the difference of the counts
  // from the start of the text.
  return LineColumn{line_index + 1, 1 + chars_before(data, offset) - chars_before(data, line_start)};
}

std::shared_ptr<TreeData> make_tree_data(std::string_view text, std::vector<NodeRecord> nodes) {
  auto data = std::make_shared<TreeData>();
  data->text = text;
  data->nodes = std::move(nodes);
  std::vector<size_t>& starts = data->line_starts;
  // Room for lines of 32 bytes on average; untouched room costs no memory.
  starts.reserve(text.size() / 32 + 1);
  starts.push_back(0);
  const char* base = text.data();
  const size_t n = text.size();
  size_t longest = 0;
  auto line_at = [&](size_t start) {
    longest = std::max(longest, start - starts.back());
    starts.push_back(start);
  };
  size_t i = 0;
#if defined(__SSE2__)
  // Lines are short: sixteen bytes a step beat a search call per line.
  const __m128i feed = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, feed))); mask != 0; mask &= mask - 1) {
      line_at(i + static_cast<size_t>(__builtin_ctz(mask)) + 1);
    }
  }
#endif
  while (i < n) {
    const void* nl = std::memchr(base + i, '\n', n - i);
    if (!nl) break;
    i = static_cast<size_t>(static_cast<const char*>(nl) - base) + 1;
    line_at(i);
  }
  longest = std::max(longest, text.size() - starts.back());
  if (longest > kCharMarkSpacing) {
    size_t chars = 0;
    size_t len = 0;
    size_t next_mark = kCharMarkSpacing;
    for (size_t i = 0; i < text.size(); i += len) {
      if (i >= next_mark) {
        data->char_marks.push_back(CharMark{i, chars});
        next_mark = i + kCharMarkSpacing;
      }
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        len = 1;
      } else {
        unicode::decode_at(text, i, len);
      }
      ++chars;
    }
  }
  return data;
}

}  // namespace detail

}  // namespace mq::parser
