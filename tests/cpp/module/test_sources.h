// Source maps for the module tests, written as (logical path, text) pairs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module/closure.h"
#include "support/json_write.h"

namespace mq::modules::testing {

// Writes the pairs with json::Writer, which escapes the texts, then parses the result. A parse
// failure fails the test and returns an empty SourceMap.
inline SourceMap source_map(const std::vector<std::pair<std::string, std::string>>& members) {
  json::Writer w;
  w.begin_object();
  for (const auto& [k, v] : members) w.key(k).string(v);
  w.end_object();
  auto m = SourceMap::parse_json(w.str());
  EXPECT_TRUE(m) << (m ? "" : join_messages(m.error()));
  return m ? std::move(*m) : SourceMap();
}

// Resolves the closure from entry. On failure the test fails with the joined messages and an empty
// ResolvedClosure comes back, so callers can keep checking.
inline ResolvedClosure closure_of(const std::vector<std::pair<std::string, std::string>>& members,
                                  const std::string& entry = "main.qel") {
  auto c = resolve_module_closure(source_map(members), entry);
  EXPECT_TRUE(c) << (c ? "" : join_messages(c.error()));
  return c ? std::move(*c) : ResolvedClosure();
}

// Messages in diagnostic order, for comparing whole lists.
inline std::vector<std::string> messages_of(const Diagnostics& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.message);
  return out;
}

}  // namespace mq::modules::testing
