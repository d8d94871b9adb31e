// The node buffer of the last parse tree released, kept for the next parse:
// a buffer of a large text spans many megabytes, and fresh pages cost a
// fault and a clearing each, while reused ones are already in place. One
// buffer is kept at most (the largest offered), and none above
// kMaxKeptNodes records.
#pragma once

#include <cstddef>
#include <vector>

#include "parser/peg/tree.h"

namespace mq::parser::detail {

inline constexpr size_t kMaxKeptNodes = size_t{16} << 20;

// An empty buffer, with the kept one's capacity if there is one.
std::vector<NodeRecord> take_node_buffer();

// Offers a buffer no longer needed; the one not kept is freed.
void give_node_buffer(std::vector<NodeRecord>&& nodes);

}  // namespace mq::parser::detail
