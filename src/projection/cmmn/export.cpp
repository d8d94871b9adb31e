/*
 * Builds the case model from the graph and the request's model reference, renders it with the
 * creation time from creation_time_or_now, and writes the text as the single artifact
 * "model.cmmn".
 */
#include "projection/cmmn/export.h"

#include "projection/cmmn/model.h"
#include "projection/cmmn/render.h"
#include "projection/projection_text.h"

namespace mq::projection::cmmn {

ExportResult<std::vector<std::string>> export_cmmn(const Graph& graph, const ExportRequest& request, ArtifactSink& sink) {
  std::string created = creation_time_or_now(request.created_at);
  std::string text = write_cmmn(build_case_model(graph, request.model_ref), request.model_ref, created);
  // A refused write is the only failure path; its error is returned in place of the path list.
  if (ExportStatus ok = sink.write("model.cmmn", text); !ok) return unexpected(std::move(ok).error());
  return std::vector<std::string>{"model.cmmn"};
}

}  // namespace mq::projection::cmmn
