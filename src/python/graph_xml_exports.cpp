// Graph.export_bpmn, Graph.export_cmmn and Graph.export_archimate: the graph
// as one BPMN 2.0 process, one CMMN 1.1 case or one ArchiMate exchange file,
// each returned as a JSON object of path to contents.
#include "python/artifact_export.h"
#include "python/entries.h"
#include "python/graph.h"
#include "projection/archimate/export.h"
#include "projection/bpmn/export.h"
#include "projection/cmmn/export.h"

#include <optional>
#include <string>
#include <string_view>

namespace mq::py {
namespace {

// Adds three XML-format exports to the Graph class: BPMN, CMMN and ArchiMate. All three share one
// template, xml_export, which is built once for each engine function pointer. It fills an
// ExportRequest with the provenance label and optional timestamp, then runs the engine through
// artifact_export. Any engine that takes a graph, a request and a sink can be added with one more
// description and one more table entry.
template <auto Engine>
Result<std::string> xml_export(const mq::Graph& graph, Omittable<std::string_view> model_ref,
                               std::optional<std::string> created_at) {
  projection::ExportRequest request{model_ref_or_default(model_ref), std::move(created_at)};
  // Engine is fixed at compile time, so each built copy of the template calls exactly one engine
  // directly. The request is a local that lasts through the whole call.
  return artifact_export([&](projection::ArtifactSink& sink) { return Engine(graph, request, sink); });
}

constexpr CallableDescription kExportBpmn{"Graph", "export_bpmn", {"model_ref", "created_at"}, 0};
constexpr CallableDescription kExportCmmn{"Graph", "export_cmmn", {"model_ref", "created_at"}, 0};
constexpr CallableDescription kExportArchimate{"Graph", "export_archimate", {"model_ref", "created_at"}, 0};

// All three entries take the same arguments, so they differ only in the engine chosen and the
// docstring.
const GraphMethods xml_export_methods{
    method<kExportBpmn, &xml_export<&projection::bpmn::export_bpmn>>(
        "export_bpmn($self, model_ref=\"<in-memory>\", created_at=None)\n--\n\n"
        "Emit a BPMN 2.0 process (the `--format bpmn` layout: model.bpmn).\n"
        "\n"
        "Args:\n"
        "    model_ref: Provenance label for the source model\n"
        "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths to file contents"),
    method<kExportCmmn, &xml_export<&projection::cmmn::export_cmmn>>(
        "export_cmmn($self, model_ref=\"<in-memory>\", created_at=None)\n--\n\n"
        "Emit a CMMN 1.1 case (the `--format cmmn` layout: model.cmmn).\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths to file contents"),
    method<kExportArchimate, &xml_export<&projection::archimate::export_archimate>>(
        "export_archimate($self, model_ref=\"<in-memory>\", created_at=None)\n--\n\n"
        "Emit an ArchiMate 3.0 Model Exchange File (the `--format archimate`\n"
        "layout: model.xml).\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths to file contents"),
};

}  // namespace
}  // namespace mq::py
