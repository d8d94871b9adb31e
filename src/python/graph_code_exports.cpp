// The code-projection methods of the Graph class: the Lean 4 package, the
// OpenTelemetry semantic conventions and the Protobuf schema.
#include "python/artifact_export.h"
#include "python/entries.h"
#include "python/graph.h"
#include "projection/lean/export.h"
#include "projection/otel/export.h"
#include "projection/protobuf/export.h"

namespace mq::py {
namespace {

// Adds three code-projection exports to the Graph class. export_lean and export_otel_semconv pass
// the graph, a provenance label and an optional timestamp to their engines through
// artifact_export. artifact_export gives the engine an ArtifactSink and returns the collected
// files as one JSON text. export_protobuf does not use a sink: it fills ProtobufOptions and
// returns the engine's single .proto text as it is. model_ref_or_default fills in an omitted
// label, and the signatures show "<in-memory>" as that default.
Result<std::string> export_lean(const mq::Graph& g, Omittable<std::string_view> model_ref,
                                std::optional<std::string> created_at) {
  // The lambda is the only link between this binding and the engine. artifact_export decides what
  // sink the engine writes to and how the result is serialized.
  return artifact_export([&](projection::ArtifactSink& sink) {
    return projection::lean::export_lean(g, {model_ref_or_default(model_ref), created_at}, sink);
  });
}

Result<std::string> export_otel_semconv(const mq::Graph& g, Omittable<std::string_view> model_ref,
                                        std::optional<std::string> created_at) {
  return artifact_export([&](projection::ArtifactSink& sink) {
    return projection::otel::export_otel_semconv(g, {model_ref_or_default(model_ref), created_at}, sink);
  });
}

// A refused package is a ValueError with the engine's text.
Result<std::string> export_protobuf(const mq::Graph& g, std::string_view package, Omittable<std::string_view> ns,
                                    Omittable<std::string_view> projection_name, Omittable<bool> include_governance,
                                    Omittable<bool> include_services) {
  // This is aggregate initialization, so the five values must stay in the same order as the
  // members of ProtobufOptions. Each view is copied into an owned std::string. An omitted
  // namespace or projection name becomes an empty string, which the docstring reads as "all
  // namespaces". Omitted flags become false, matching the False defaults in the signature.
  const projection::protobuf::ProtobufOptions options{
      std::string(package),
      std::string(ns ? *ns : std::string_view()),
      std::string(projection_name ? *projection_name : std::string_view()),
      include_governance.value_or(false),
      include_services.value_or(false),
  };
  auto text = projection::protobuf::export_protobuf(g, options);
  if (!text) return mq::unexpected(Failure::value(text.error().message()));
  // The text is moved out of the result so the .proto string is not copied.
  return std::move(*text);
}

constexpr CallableDescription kExportLean{"Graph", "export_lean", {"model_ref", "created_at"}, 0};
constexpr CallableDescription kExportOtel{"Graph", "export_otel_semconv", {"model_ref", "created_at"}, 0};
// The names are the Python keyword names in parameter order. That is why the keyword namespace
// reaches the C++ parameter ns by position and not by spelling.
constexpr CallableDescription kExportProtobuf{
    "Graph",
    "export_protobuf",
    {"package", "namespace", "projection_name", "include_governance", "include_services"},
    1};

// This is the docstring tail shared by the two sink-based exports. It is undefined right after the
// table, so the macro does not reach past this file.
#define MQ_ARTIFACT_ARGS_DOC                                                  \
  "Args:\n"                                                                   \
  "    model_ref: Provenance label for the source model\n"                    \
  "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n" \
  "\n"                                                                        \
  "Returns:\n"                                                                \
  "    JSON object mapping relative artifact paths to file contents"

// The signature text before each "--" is what Python shows as the method's signature, so it must
// be kept in step with the description constants above.
const GraphMethods code_export_methods{
    method<kExportProtobuf, &export_protobuf>(
        "export_protobuf($self, package, namespace=\"\", projection_name=\"\", include_governance=False, "
        "include_services=False)\n--\n\n"
        "Export the graph to Protobuf .proto text format.\n"
        "\n"
        "Args:\n"
        "    package: Protobuf package name (e.g., \"com.example.model\")\n"
        "    namespace: Optional namespace filter (empty string = all namespaces)\n"
        "    projection_name: Optional name for the projection (used in comments)\n"
        "    include_governance: Whether to include governance messages (PolicyViolation, MetricEvent)\n"
        "    include_services: Whether to generate gRPC service definitions from Flow patterns\n"
        "\n"
        "Returns:\n"
        "    The generated .proto file content as a string"),
    method<kExportLean, &export_lean>(
        "export_lean($self, model_ref=\"<in-memory>\", created_at=None)\n--\n\n"
        "Emit a Lean 4 formal verification package (the `--format lean` layout).\n"
        "\n" MQ_ARTIFACT_ARGS_DOC),
    method<kExportOtel, &export_otel_semconv>(
        "export_otel_semconv($self, model_ref=\"<in-memory>\", created_at=None)\n--\n\n"
        "Emit an OpenTelemetry SemConv projection (the `--format otel-semconv`\n"
        "layout: registry/telemetry.yaml + constants/attributes.{rs,py,ts}).\n"
        "\n" MQ_ARTIFACT_ARGS_DOC),
};

#undef MQ_ARTIFACT_ARGS_DOC

}  // namespace
}  // namespace mq::py
