#include "parser/tree.h"

#include <algorithm>
#include <cstring>

namespace mq::parser {

LineColumn ParseNode::line_column() const {
  const auto& starts = data_->line_starts;
  const size_t offset = rec().start;
  // The last line that starts at or before the offset.
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  const size_t line_index = static_cast<size_t>(it - starts.begin()) - 1;
  return LineColumn{line_index + 1, 1 + count_chars(data_->text, starts[line_index], offset)};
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
  while (at < stop) {
    const void* nl = std::memchr(at, '\n', static_cast<size_t>(stop - at));
    if (!nl) break;
    at = static_cast<const char*>(nl) + 1;
    data->line_starts.push_back(static_cast<size_t>(at - base));
  }
  data_ = std::move(data);
}

NodeRange ParseTree::roots() const {
  return NodeRange(data_.get(), 0, static_cast<uint32_t>(data_->nodes.size()));
}

}  // namespace mq::parser
