// Small pack documents for the tests: a base pack whose members can be
// replaced one at a time.
#pragma once

#include <map>
#include <string>

namespace mq::pack::testing {

// Builds one concept object with kind fixed to "entity", an empty definition_hash and decision_ref
// "d". Arguments are pasted in without escaping, so they must not contain quotes or backslashes.
inline std::string concept_json(const std::string& id, const std::string& name, const std::string& status = "active",
                                const std::string& text = "A definition", const std::string& owner = "team") {
  return R"({"id":")" + id + R"(","canonical_name":")" + name + R"(","kind":"entity","status":")" + status +
         R"(","definition":{"text":")" + text + R"(","definition_hash":"","decision_ref":"d"},"owner":")" + owner +
         R"("})";
}

// Builds one alias object with an all-zero source_ref; key is written as normalized_alias exactly
// as given, without normalizing it.
inline std::string alias_json(const std::string& alias, const std::string& key, const std::string& target,
                              const std::string& status = "approved") {
  return R"({"alias":")" + alias + R"(","normalized_alias":")" + key + R"(","target_concept_id":")" + target +
         R"(","status":")" + status +
         R"(","decision_ref":"d","source_ref":{"uri":"u","start_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0}})";
}

// A pack text; `over` replaces members by name (values as JSON text).
inline std::string pack_json(const std::map<std::string, std::string>& over = {}) {
  // The base pack has twenty-one members: one active concept c1 named "Net Revenue", empty lists
  // for the other collections and an empty compatibility object.
  std::map<std::string, std::string> m = {
      {"schema_version", "\"0.3\""},
      {"pack_id", "\"p1\""},
      {"org_id", "\"org\""},
      {"domain_id", "\"dom\""},
      {"pack_version", "\"1.0.0\""},
      {"meaning_version", "\"1.0\""},
      {"meaning_fingerprint", "\"\""},
      {"source_graph_hash", "\"\""},
      {"build_config_hash", "\"\""},
      {"review_manifest_hash", "\"\""},
      {"created_at", "\"2026-01-01T00:00:00+00:00\""},
      {"generator", R"({"name":"marrowquill-core","version":"0.3"})"},
      {"trust", R"({"approval_state":"approved","signature_state":"unsigned"})"},
      {"concepts", "[" + concept_json("c1", "Net Revenue") + "]"},
      {"relations", "[]"},
      {"metrics", "[]"},
      {"dimensions", "[]"},
      {"units", "[]"},
      {"aliases", "[]"},
      {"mapping_rules", "[]"},
      {"compatibility", "{}"},
  };
  // An empty value removes the member, so a test can build a pack that lacks a required field. Any
  // other value replaces or adds the member and must already be valid JSON text.
  for (const auto& [k, v] : over) {
    if (v.empty()) {
      m.erase(k);
    } else {
      m[k] = v;
    }
  }
  // Known members are written in this fixed order, and each one is erased once written, so
  // afterwards m holds only names outside the list.
  static const char* kOrder[] = {"schema_version", "pack_id", "org_id", "domain_id", "pack_version", "meaning_version",
                                 "meaning_fingerprint", "source_graph_hash", "build_config_hash",
                                 "review_manifest_hash", "created_at", "generator", "trust", "concepts", "relations",
                                 "metrics", "dimensions", "units", "aliases", "mapping_rules", "compatibility"};
  std::string out = "{";
  for (const char* k : kOrder) {
    auto it = m.find(k);
    if (it == m.end()) continue;
    // out starts as "{", so a size above 1 means a member has already been written and a comma is
    // needed; this also holds when leading members were removed.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(k) + "\":" + it->second;
    m.erase(it);
  }
  // Members outside the list follow the known ones, sorted by name as the map orders them; for
  // example, over {"extra","{}"} ends the text with ,"extra":{}.
  for (const auto& [k, v] : m) out += ",\"" + k + "\":" + v;  // extra members
  return out + "}";
}

}  // namespace mq::pack::testing
