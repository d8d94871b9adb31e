// The two readers behind json::parse, each on its own, for checking one
// against the other: the fast read of a well-formed document, which builds
// no message and declines anything else, and the general read, which reads
// any text and positions its message. parse tries the first, then the
// second; they must never differ on a document both read.
#pragma once

#include <optional>
#include <string_view>

#include "support/json_read.h"

namespace mq::json {

struct ReaderPaths {
  // The document's value, or nothing where the fast read declines it.
  static std::optional<Value> fast(std::string_view text) {
    Reader r(text);
    Value v;
    if (!r.plain_value_into(v) || r.peek() != Reader::kEnd) return std::nullopt;
    return v;
  }

  // The document's value or the error parse reports for it.
  static Expected<Value, ReadError> general(std::string_view text) {
    Reader r(text);
    Value v;
    ReadError err;
    if (!r.value_into(v, err)) return unexpected(std::move(err));
    if (auto end = r.end(); !end) return unexpected(std::move(end).error());
    return v;
  }
};

}  // namespace mq::json
