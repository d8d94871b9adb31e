// The hash of unordered containers keyed by text, so that a lookup by a
// string_view needs no string built for it. Keyed per process: the texts
// are a caller's or a model's (see keyed_hash.h). The tables below count
// their key comparisons as probes (table_probes.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "support/keyed_hash.h"
#include "support/table_probes.h"

namespace mq {

using TextHash = KeyedTextHash;
using TextEqual = CountedEqual<std::equal_to<>>;

// Keys owned by the table.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, TextEqual>;
// Keys viewing texts that outlive the table.
template <class V>
using TextViewMap = std::unordered_map<std::string_view, V, TextHash, TextEqual>;
using TextViewSet = std::unordered_set<std::string_view, TextHash, TextEqual>;

}  // namespace mq
