// One iterative driver for every walk that turns a tree into a stream of
// pieces (text form, debug text, canonical text, hash stream): each node
// expands into fixed pieces and child nodes, and an explicit stack replaces
// recursion, so chain depth never reaches the native stack.
#pragma once

#include <string>
#include <vector>

#include "policy/expression.h"

namespace mq::detail {

struct Piece {
  const Expression* child = nullptr;  // null: `text` is emitted as is
  std::string text;
};

class Pieces {
 public:
  explicit Pieces(std::vector<Piece>& out) : out_(out) {}
  Pieces& operator<<(std::string_view text) {
    if (!out_.empty() && !out_.back().child) out_.back().text.append(text);
    else out_.push_back(Piece{nullptr, std::string(text)});
    return *this;
  }
  Pieces& operator<<(const Expression& child) {
    out_.push_back(Piece{&child, {}});
    return *this;
  }

 private:
  std::vector<Piece>& out_;
};

using Expand = void (*)(const Expression&, Pieces&);

// Calls sink(std::string_view) with every text piece, in order.
template <class Sink>
void render(const Expression& root, Expand expand, Sink&& sink) {
  std::vector<Piece> stack;
  std::vector<Piece> tmp;
  stack.push_back(Piece{&root, {}});
  while (!stack.empty()) {
    Piece p = std::move(stack.back());
    stack.pop_back();
    if (!p.child) {
      sink(std::string_view(p.text));
      continue;
    }
    tmp.clear();
    Pieces pieces(tmp);
    expand(*p.child, pieces);
    // Text that comes before the first child can go out at once.
    size_t first = 0;
    while (first < tmp.size() && !tmp[first].child) sink(std::string_view(tmp[first++].text));
    for (size_t i = tmp.size(); i > first; --i) stack.push_back(std::move(tmp[i - 1]));
  }
}

inline std::string render_to_string(const Expression& root, Expand expand) {
  std::string out;
  render(root, expand, [&out](std::string_view s) { out.append(s); });
  return out;
}

}  // namespace mq::detail
