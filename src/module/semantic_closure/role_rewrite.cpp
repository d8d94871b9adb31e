/*
 * Rewrites role references inside a policy's syntax-tree JSON in place, walking arrays and objects
 * with a heap-allocated stack instead of recursion.
 */
#include "module/semantic_closure/role_rewrite.h"

#include <vector>

namespace mq::modules {

void resolve_role_references(json::Value& value, const ResolutionContext& ctx, size_t module_index) {
  std::vector<json::Value*> stack{&value};
  while (!stack.empty()) {
    json::Value* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (auto& e : v->as_array()) stack.push_back(&e);
      continue;
    }
    if (!v->is_object()) continue;
    json::Object& o = v->as_object();
    const json::Value* type = v->find("type");
    auto role = o.find("role");
    // Both "type" and "role" must be strings; a failed resolution leaves the written text
    // untouched.
    if (type && type->is_string() && type->as_string() == "RoleReference" && role != o.end() &&
        role->second.is_string()) {
      if (auto id = resolve_reference_concept_id(ctx, module_index, role->second.as_string(), "role"))
        role->second = json::Value(id->to_string());
    }
    // Members are pushed after the rewrite, so a replaced role string is still visited but skipped
    // as neither array nor object.
    for (auto& member : o) stack.push_back(&member.second);
  }
}

}  // namespace mq::modules
