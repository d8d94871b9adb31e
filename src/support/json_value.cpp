#include "support/json_value.h"

namespace mq::json {

double Value::to_f64() const {
  switch (kind()) {
    case Kind::U64: return static_cast<double>(as_u64());
    case Kind::I64: return static_cast<double>(as_i64());
    case Kind::F64: return as_f64();
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// Kinds are compared first: the integer 1 and the double 1.0 differ, as they
// write differently.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace mq::json
