#include "parser/peg/node_buffer.h"

#include <mutex>
#include <utility>

namespace mq::parser::detail {
namespace {

struct Kept {
  std::mutex mutex;
  std::vector<NodeRecord> buffer;
};

// Never destroyed: a tree may be released while statics are torn down.
Kept& kept() {
  static Kept* k = new Kept();
  return *k;
}

}  // namespace

std::vector<NodeRecord> take_node_buffer() {
  std::vector<NodeRecord> out;
  Kept& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    out.swap(k.buffer);
  }
  out.clear();
  return out;
}

void give_node_buffer(std::vector<NodeRecord>&& nodes) {
  if (nodes.capacity() == 0 || nodes.capacity() > kMaxKeptNodes) return;
  std::vector<NodeRecord> dropped = std::move(nodes);
  Kept& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (dropped.capacity() > k.buffer.capacity()) dropped.swap(k.buffer);
  }
  // The smaller of the two is freed here, outside the lock.
}

}  // namespace mq::parser::detail
