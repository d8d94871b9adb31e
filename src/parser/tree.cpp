#include "parser/tree.h"

#include <algorithm>
#include <cstring>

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

LineColumn ParseNode::line_column() const {
  const auto& starts = data_->line_starts;
  const size_t offset = rec().start;
  // The last line that starts at or before the offset.
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  const size_t line_index = static_cast<size_t>(it - starts.begin()) - 1;
  const size_t line_start = starts[line_index];
  if (offset - line_start <= detail::kCharMarkSpacing || data_->char_marks.empty()) {
    return LineColumn{line_index + 1, 1 + count_chars(data_->text, line_start, offset)};
  }
  // A line feed always stands on its own as a character, so the characters
  // between the line start and the offset are the difference of the counts
  // from the start of the text.
  return LineColumn{line_index + 1, 1 + chars_before(*data_, offset) - chars_before(*data_, line_start)};
}

NodeRange ParseNode::children() const {
  return NodeRange(data_, index_ + 1, rec().next);
}

size_t ParseNode::child_count() const { return children().size(); }

size_t NodeRange::size() const {
  size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

ParseNode NodeRange::operator[](size_t i) const {
  auto it = begin();
  while (i-- > 0) ++it;
  return *it;
}

ParseTree::ParseTree(std::string_view text, std::vector<detail::NodeRecord> nodes) {
  auto data = std::make_shared<detail::TreeData>();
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
  if (longest > detail::kCharMarkSpacing) {
    size_t chars = 0;
    size_t len = 0;
    size_t next_mark = detail::kCharMarkSpacing;
    for (size_t i = 0; i < text.size(); i += len) {
      if (i >= next_mark) {
        data->char_marks.push_back(detail::CharMark{i, chars});
        next_mark = i + detail::kCharMarkSpacing;
      }
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        len = 1;
      } else {
        unicode::decode_at(text, i, len);
      }
      ++chars;
    }
  }
  data_ = std::move(data);
}

NodeRange ParseTree::roots() const {
  return NodeRange(data_.get(), 0, static_cast<uint32_t>(data_->nodes.size()));
}

}  // namespace mq::parser
