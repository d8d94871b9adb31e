/*
 * Exports a graph as one ArchiMate exchange file: it builds the model, checks it, renders it and
 * writes it to the sink as "model.xml", returning the first failure it meets.
 */
#include "projection/archimate/export.h"

#include "projection/archimate/model.h"
#include "projection/archimate/render.h"
#include "projection/projection_text.h"

namespace mq::projection::archimate {

ExportResult<std::vector<std::string>> export_archimate(const Graph& graph,
                                                        const ExportRequest& request, ArtifactSink& sink) {
  std::string created = creation_time_or_now(request.created_at);
  auto model = ArchimateModel::from_graph(graph, request.model_ref);
  if (!model) return unexpected(std::move(model).error());
  // A model that fails its checks is never rendered, so the sink receives nothing.
  if (ExportStatus ok = check_archimate_model(*model); !ok) return unexpected(std::move(ok).error());
  if (ExportStatus ok = sink.write("model.xml", write_archimate(*model, request.model_ref, created)); !ok) {
    return unexpected(std::move(ok).error());
  }
  return std::vector<std::string>{"model.xml"};
}

}  // namespace mq::projection::archimate
