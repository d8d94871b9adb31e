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
  bool flat = false;  // a hint the expander gets back with the child
};

class Pieces {
 public:
  explicit Pieces(std::vector<Piece>& out) : out_(out) {}
  Pieces& operator<<(std::string_view text) {
    if (!out_.empty() && !out_.back().child) out_.back().text.append(text);
    else out_.push_back(Piece{nullptr, std::string(text)});
    return *this;
  }
  Pieces& operator<<(const Expression& child) { return add(child, false); }
  Pieces& add(const Expression& child, bool flat) {
    out_.push_back(Piece{&child, {}, flat});
    return *this;
  }

 private:
  std::vector<Piece>& out_;
};

using Expand = void (*)(const Expression&, Pieces&);

// Calls sink(std::string_view) with every text piece, in order; `expand` is
// called as expand(node, flat, pieces).
template <class ExpandFn, class Sink>
void render_with(const Expression& root, ExpandFn&& expand, Sink&& sink) {
  std::vector<Piece> stack;
  std::vector<Piece> tmp;
  stack.push_back(Piece{&root, {}, false});
  while (!stack.empty()) {
    Piece p = std::move(stack.back());
    stack.pop_back();
    if (!p.child) {
      sink(std::string_view(p.text));
      continue;
    }
    tmp.clear();
    Pieces pieces(tmp);
    expand(*p.child, p.flat, pieces);
    // Text that comes before the first child can go out at once.
    size_t first = 0;
    while (first < tmp.size() && !tmp[first].child) sink(std::string_view(tmp[first++].text));
    for (size_t i = tmp.size(); i > first; --i) stack.push_back(std::move(tmp[i - 1]));
  }
}

template <class Sink>
void render(const Expression& root, Expand expand, Sink&& sink) {
  render_with(root, [expand](const Expression& e, bool, Pieces& p) { expand(e, p); }, sink);
}

inline std::string render_to_string(const Expression& root, Expand expand) {
  std::string out;
  render(root, expand, [&out](std::string_view s) { out.append(s); });
  return out;
}

}  // namespace mq::detail
