/*
 * Gives an application record two ways, streamed through a writer or built as a value. Both carry
 * id, name and fields, and the shared field helpers shape the fields.
 */
#include "module/application_record.h"

#include "support/json_write.h"

namespace mq {

void ApplicationRecord::write_json(json::Writer& w) const {
  w.begin_object().key("id").string(id).key("name").string(name);
  write_json_fields_entry(w, fields);
  w.end_object();
}

json::Value ApplicationRecord::to_json_value() const {
  json::Object o;
  o.emplace("id", json::Value(id));
  o.emplace("name", json::Value(name));
  o.emplace("fields", fields_to_json_value(fields));
  return json::Value(std::move(o));
}

}  // namespace mq
