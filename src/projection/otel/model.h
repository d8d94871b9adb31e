// The semantic-conventions registry of a graph: attribute groups for the
// model, each entity, each distinct flow and each policy, and one suggested
// span per flow, all under the model's namespace or the vendor namespace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::otel {

enum class AttributeType : uint8_t { String, Int, Double, Boolean };
enum class SpanKind : uint8_t { Internal, Producer, Consumer, Client, Server };

// "string", "int", "double", "boolean".
std::string_view attribute_type_word(AttributeType t);
// "internal", "producer", "consumer", "client", "server".
std::string_view span_kind_word(SpanKind k);

struct SemconvAttribute {
  std::string id;
  std::string brief;
  AttributeType type = AttributeType::String;
};

struct AttributeGroup {
  std::string id;
  std::string brief;
  std::vector<SemconvAttribute> attributes;
};

struct SpanGroup {
  std::string id;
  std::string brief;
  std::vector<std::string> refs;
  SpanKind span_kind = SpanKind::Internal;
};

inline constexpr std::string_view kVendorNamespace = "marrowquill";

struct SemconvRegistry {
  std::string model_namespace;
  std::string model_hash;
  std::vector<AttributeGroup> groups;  // sorted by id, stable
  std::vector<SpanGroup> spans;        // sorted by id, stable
};

// The attribute, when its id lies in the model namespace or the vendor
// namespace; else the refusal naming the namespace OpenTelemetry keeps.
ExportResult<SemconvAttribute> mint_attribute(std::string_view model_namespace, std::string id, AttributeType type,
                                              std::string brief);

// The first non-empty namespace of the entities, roles, resources, flows
// and policies (byte order), as a segment; "marrowquill" when none.
std::string model_namespace(const Graph& graph);

// stable_id over the entity, resource, flow (byte-sorted) and policy keys.
std::string model_hash(const Graph& graph);

// Every group of the graph; the first refused attribute ends the build.
ExportResult<SemconvRegistry> build_semconv_registry(const Graph& graph);

}  // namespace mq::projection::otel
