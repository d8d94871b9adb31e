/*
 * Produces the Lean package files of a graph and hands them to a sink: it builds the package
 * model, renders it to files, then writes them, returning the first error unchanged.
 */
#include "projection/lean/export.h"

#include "projection/lean/model.h"
#include "projection/lean/render.h"
#include "projection/projection_text.h"

namespace mq::projection::lean {

ExportResult<ArtifactFiles> lean_package_files(const Graph& graph, std::string_view model_ref, std::string_view created) {
  ExportResult<LeanPackage> package = build_lean_package(graph);
  if (!package) return unexpected(std::move(package).error());
  return render_lean_package(*package, model_ref, created);
}

ExportResult<std::vector<std::string>> export_lean(const Graph& graph, const ExportRequest& request, ArtifactSink& sink) {
  // created_at is used as given; only a missing value takes the current time.
  ExportResult<ArtifactFiles> files =
      lean_package_files(graph, request.model_ref, creation_time_or_now(request.created_at));
  if (!files) return unexpected(std::move(files).error());
  return write_artifact_files(sink, *files);
}

}  // namespace mq::projection::lean
