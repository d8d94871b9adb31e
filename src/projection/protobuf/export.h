// The Protobuf projection: one proto3 schema text for the entities,
// resources and flows of a graph.
#pragma once

#include <string>
#include <string_view>

#include "graph/graph.h"
#include "projection/protobuf/model.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::protobuf {

// The rendered file; fails only when the package is refused
// (check_package_name).
ExportResult<std::string> export_protobuf(const Graph& graph, const ProtobufOptions& options);

}  // namespace mq::projection::protobuf
