/*
 * Builds XML element ids for BPMN, CMMN and ArchiMate as a kind, an underscore, and stable_id_in
 * over a per-notation word and the given parts. The BPMN helpers fix the kind and the first part
 * for each element type, so callers only supply the namespaces, names or ids that tell elements
 * apart.
 */
#include "projection/element_ids.h"

#include "support/digests.h"

namespace mq::projection {
namespace {

// The kind is only a prefix and is not hashed; e.g. kind "Task", word "bpmn" and parts {"task", X}
// give "Task_" followed by stable_id_in("bpmn", {"task", X}).
std::string kind_qualified(std::string_view word, std::string_view kind,
                           std::initializer_list<std::string_view> parts) {
  std::string out(kind);
  out.push_back('_');
  out += stable_id_in(word, parts);
  return out;
}

}  // namespace

std::string bpmn_id(std::string_view kind, std::initializer_list<std::string_view> parts) {
  return kind_qualified("bpmn", kind, parts);
}
std::string cmmn_id(std::string_view kind, std::initializer_list<std::string_view> parts) {
  return kind_qualified("cmmn", kind, parts);
}
std::string archimate_id(std::string_view kind, std::initializer_list<std::string_view> parts) {
  return kind_qualified("archimate", kind, parts);
}

std::string bpmn_definitions_id(std::string_view model_ref) { return bpmn_id("Definitions", {"definitions", model_ref}); }
std::string bpmn_process_id(std::string_view model_ref) { return bpmn_id("Process", {"process", model_ref}); }
// Start, end and lane set ids come from the process id rather than the model reference.
std::string bpmn_start_event_id(std::string_view process_id) { return bpmn_id("StartEvent", {"start", process_id}); }
std::string bpmn_end_event_id(std::string_view process_id) { return bpmn_id("EndEvent", {"end", process_id}); }
std::string bpmn_lane_set_id(std::string_view process_id) { return bpmn_id("LaneSet", {"laneset", process_id}); }
std::string bpmn_lane_id(std::string_view role_ns, std::string_view role_name) {
  return bpmn_id("Lane", {"lane", role_ns, role_name});
}
std::string bpmn_data_object_id(std::string_view resource_ns, std::string_view resource_name) {
  return bpmn_id("DataObject", {"data", resource_ns, resource_name});
}
std::string bpmn_task_id(std::string_view entity_id_text) { return bpmn_id("Task", {"task", entity_id_text}); }
// Both gateways of an entity share the kind "Gateway"; only the "diverge" and "converge" parts
// tell their ids apart.
std::string bpmn_diverging_gateway_id(std::string_view entity_id_text) {
  return bpmn_id("Gateway", {"diverge", entity_id_text});
}
std::string bpmn_converging_gateway_id(std::string_view entity_id_text) {
  return bpmn_id("Gateway", {"converge", entity_id_text});
}
// The two element ids are passed as parts in source, target order.
std::string bpmn_flow_id(std::string_view source_id, std::string_view target_id) {
  return bpmn_id("Flow", {"flow", source_id, target_id});
}

}  // namespace mq::projection
