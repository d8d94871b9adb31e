/*
 * Maps well-known google.protobuf type names to their import files and collects the ones that a
 * proto file's message-typed fields use. The walk gathers distinct import paths in discovery order
 * and merges them into the file's existing imports without duplicates. It then sorts the result,
 * so a second call after more messages are added only adds what is new.
 */
#include "projection/protobuf/imports.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace mq::projection::protobuf {

std::optional<std::string_view> well_known_import(std::string_view type_name) {
  // Lookup is a linear scan over sixteen entries. Struct, Value and ListValue share one file, as
  // do the nine wrapper types.
  static constexpr auto kTable = std::to_array<std::pair<std::string_view, std::string_view>>({
      {"google.protobuf.Timestamp", "google/protobuf/timestamp.proto"},
      {"google.protobuf.Duration", "google/protobuf/duration.proto"},
      {"google.protobuf.Any", "google/protobuf/any.proto"},
      {"google.protobuf.Struct", "google/protobuf/struct.proto"},
      {"google.protobuf.Value", "google/protobuf/struct.proto"},
      {"google.protobuf.ListValue", "google/protobuf/struct.proto"},
      {"google.protobuf.Empty", "google/protobuf/empty.proto"},
      {"google.protobuf.Int32Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.Int64Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.UInt32Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.UInt64Value", "google/protobuf/wrappers.proto"},
      {"google.protobuf.FloatValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.DoubleValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.BoolValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.StringValue", "google/protobuf/wrappers.proto"},
      {"google.protobuf.BytesValue", "google/protobuf/wrappers.proto"},
  });
  for (const auto& [name, file] : kTable) {
    if (name == type_name) return file;
  }
  return std::nullopt;
}

void add_well_known_imports(ProtoFile& file) {
  std::vector<std::string> collected;
  // Depth first in order: a message's fields, then its nested messages.
  std::vector<const ProtoMessage*> pending;
  // Top-level messages are pushed in reverse so that the last-in-first-out stack pops them in file
  // order. Nested messages are pushed reversed for the same reason.
  for (auto it = file.messages.rbegin(); it != file.messages.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const ProtoMessage* m = pending.back();
    pending.pop_back();
    for (const ProtoField& f : m->fields) {
      const auto* ref = std::get_if<ProtoMessageRef>(&f.type.v);
      if (!ref) continue;
      std::optional<std::string_view> import = well_known_import(ref->type_name);
      // Keeps one entry per import file even when, say, Int32Value and BoolValue both lead to
      // wrappers.proto.
      if (import && std::find(collected.begin(), collected.end(), *import) == collected.end()) {
        collected.emplace_back(*import);
      }
    }
    for (auto it = m->nested.rbegin(); it != m->nested.rend(); ++it) pending.push_back(&*it);
  }
  // Imports already in the list, from the caller or an earlier call, are kept and not repeated.
  for (std::string& import : collected) {
    if (std::find(file.imports.begin(), file.imports.end(), import) == file.imports.end()) {
      file.imports.push_back(std::move(import));
    }
  }
  std::sort(file.imports.begin(), file.imports.end());
}

}  // namespace mq::projection::protobuf
