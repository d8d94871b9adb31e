/*
 * Checks the requested package name first and returns its error unchanged; only a valid name leads
 * to building the file model from the graph and rendering it.
 */
#include "projection/protobuf/export.h"

#include "projection/protobuf/package_name.h"
#include "projection/protobuf/render.h"

namespace mq::projection::protobuf {

ExportResult<std::string> export_protobuf(const Graph& graph, const ProtobufOptions& options) {
  if (ExportStatus ok = check_package_name(options.package); !ok) return unexpected(std::move(ok).error());
  return render_proto_file(build_proto_file(graph, options));
}

}  // namespace mq::projection::protobuf
