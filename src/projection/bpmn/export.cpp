/*
 * Builds the process model from the graph and checks that every reference inside it resolves. Only
 * then does it write model.bpmn, so a dangling reference leaves nothing written.
 */
#include "projection/bpmn/export.h"

#include "projection/bpmn/model.h"
#include "projection/bpmn/render.h"
#include "projection/projection_text.h"

namespace mq::projection::bpmn {

ExportResult<std::vector<std::string>> export_bpmn(const Graph& graph, const ExportRequest& request, ArtifactSink& sink) {
  ProcessModel model = build_process_model(graph, request.model_ref, creation_time_or_now(request.created_at));
  if (ExportStatus ok = check_references(model); !ok) return unexpected(std::move(ok).error());
  if (ExportStatus ok = sink.write("model.bpmn", write_bpmn(model)); !ok) return unexpected(std::move(ok).error());
  return std::vector<std::string>{"model.bpmn"};
}

}  // namespace mq::projection::bpmn
