/*
 * Resolves a JSON Pointer against a value. Each "/"-separated token is unescaped, then used as an
 * object key or a decimal array index, stepping one level down per token; a bad escape, a bad or
 * out-of-range index, a missing member or a scalar in the way gives null.
 */
#include "support/json_pointer.h"

#include <string>

namespace mq::json {

namespace {
std::string unescape(std::string_view token, bool& ok) {
  std::string out;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out += token[i];
      continue;
    }
    // "~0" reads as "~" and "~1" as "/"; any other "~" marks the token bad.
    if (i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      ok = false;
    }
  }
  return out;
}

// A decimal index without leading zeros ("0" itself excepted).
bool array_index(std::string_view token, size_t& index) {
  // At most 18 digits keeps the accumulated index below 10^18, so it cannot wrap.
  if (token.empty() || (token.size() > 1 && token[0] == '0') || token.size() > 18) return false;
  index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}
}  // namespace

const Value* resolve_pointer(const Value& root, std::string_view pointer) {
  const Value* at = &root;
  // The empty pointer names the root itself; "/" names the member "" of the root.
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  pointer.remove_prefix(1);
  while (true) {
    size_t slash = pointer.find('/');
    bool ok = true;
    std::string token = unescape(pointer.substr(0, slash), ok);
    if (!ok) return nullptr;
    if (at->is_object()) {
      at = at->find(token);
    } else if (at->is_array()) {
      size_t i = 0;
      if (!array_index(token, i) || i >= at->as_array().size()) return nullptr;
      at = &at->as_array()[i];
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
    if (slash == std::string_view::npos) return at;
    pointer.remove_prefix(slash + 1);
  }
}

}  // namespace mq::json
