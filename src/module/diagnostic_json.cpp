/*
 * Writes diagnostics as one compact JSON array through json::Writer. Each diagnostic becomes an
 * object holding its code, slug, severity, message and a context object; the context's keys follow
 * the struct's field order.
 */
#include "module/diagnostic.h"
#include "support/json_write.h"

namespace mq::modules {

std::string diagnostics_json(const Diagnostics& ds) {
  json::Writer w;
  w.begin_array();
  for (const auto& d : ds) {
    w.begin_object()
        .key("code").string(d.code())
        .key("slug").string(d.slug)
        .key("severity").string(d.severity)
        .key("message").string(d.message)
        .key("context").begin_object();
    // Writes a key only when the value is present, so a diagnostic with no context yields
    // "context":{}.
    auto text = [&](std::string_view key, const std::optional<std::string>& v) {
      if (v) w.key(key).string(*v);
    };
    text("reason", d.reason);
    text("expected", d.expected);
    text("actual", d.actual);
    text("remediation", d.remediation);
    text("logical_module_id", d.logical_module_id);
    // Line and column go out as unsigned numbers, not as strings.
    if (d.line) w.key("line").u64(*d.line);
    if (d.column) w.key("column").u64(*d.column);
    text("symbol_id", d.symbol_id);
    text("field_path", d.field_path);
    text("document_kind", d.document_kind);
    text("schema_version", d.schema_version);
    // Closes the context object first, then the diagnostic's own object.
    w.end_object().end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace mq::modules
