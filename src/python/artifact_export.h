// How a Graph export hands its generated files to Python: the engine fills
// an in-memory artifact map (through one or more sinks), and the map comes
// back as one compact JSON object, paths in byte order.
//
//   Result<std::string> export_thing(const mq::Graph& g, Omittable<std::string_view> model_ref, ...) {
//     return artifact_export([&](projection::ArtifactSink& sink) { return mq::export_thing(g, ..., sink); });
//   }
//
// The engine runs with the thread attached, so no other call changes the
// graph meanwhile. An engine failure is a ValueError with its record's
// message, and whatever it wrote is dropped; a failure to write the map is
// a ValueError "Serialization error: " + the message.
#pragma once

#include "python/error_prefixes.h"
#include "python/errors.h"
#include "projection/artifact_map_json.h"
#include "projection/artifact_sink.h"

#include <string>
#include <utility>

namespace mq::py {

inline Result<std::string> artifact_map_text(const projection::ArtifactMap& files) {
  auto text = projection::artifact_map_to_json(files);
  if (!text) return mq::unexpected(Failure::value(prefixed(ErrorPrefix::Serialization, text.error().message())));
  return std::move(*text);
}

// `produce(ArtifactMap&)` returns an Expected whose error is the export's
// record; it may make several sinks over the map (each with its own prefix).
template <class Produce>
Result<std::string> artifact_map_export(Produce&& produce) {
  projection::ArtifactMap files;
  auto produced = produce(files);
  if (!produced) return mq::unexpected(Failure::value(produced.error().message()));
  return artifact_map_text(files);
}

// The common case: one sink with the empty prefix; `engine(ArtifactSink&)`.
template <class Engine>
Result<std::string> artifact_export(Engine&& engine) {
  return artifact_map_export([&](projection::ArtifactMap& files) {
    projection::ArtifactSink sink = projection::ArtifactSink::in_memory("", files);
    return engine(sink);
  });
}

// The model reference of an export: "<in-memory>" when omitted.
template <class Text>
std::string_view model_ref_or_default(const Text& model_ref) {
  return model_ref ? std::string_view(*model_ref) : std::string_view("<in-memory>");
}

}  // namespace mq::py
