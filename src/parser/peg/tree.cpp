#include "parser/peg/tree.h"

#include <algorithm>
#include <cstring>

#include "parser/peg/node_buffer.h"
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

TreeData::~TreeData() { give_node_buffer(std::move(nodes)); }

std::shared_ptr<TreeData> make_tree_data(std::string_view text, std::vector<NodeRecord> nodes) {
  auto data = std::make_shared<TreeData>();
  data->text = text;
  data->nodes = std::move(nodes);
  data->line_starts.push_back(0);
  const char* base = text.data();
  const char* at = base;
  const char* stop = base + text.size();
  size_t longest = 0;
  while (at < stop) {
    const void* nl = std::memchr(at, '\n', static_cast<size_t>(stop - at));
    if (!nl) break;
    at = static_cast<const char*>(nl) + 1;
    const size_t start = static_cast<size_t>(at - base);
    longest = std::max(longest, start - data->line_starts.back());
    data->line_starts.push_back(start);
  }
  longest = std::max(longest, text.size() - data->line_starts.back());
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
