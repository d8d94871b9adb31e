// Element ids of the XML projections: "{Kind}_" and 16 hex digits of the
// stable id of the parts under the projection's kind word, so the same model
// always gives the same ids.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mq::projection {

// The system's own namespace IRI base: absolute, no trailing slash. The
// projections append "/qel#", "/bpmn", "/cmmn" or "/expression".
inline constexpr std::string_view kNamespaceIriBase = "https://marrowquill.dev/ns";

std::string bpmn_id(std::string_view kind, std::initializer_list<std::string_view> parts);
std::string cmmn_id(std::string_view kind, std::initializer_list<std::string_view> parts);
std::string archimate_id(std::string_view kind, std::initializer_list<std::string_view> parts);

// The ids of a BPMN document, one per kind of element.
std::string bpmn_definitions_id(std::string_view model_ref);
std::string bpmn_process_id(std::string_view model_ref);
std::string bpmn_start_event_id(std::string_view process_id);
std::string bpmn_end_event_id(std::string_view process_id);
std::string bpmn_lane_set_id(std::string_view process_id);
std::string bpmn_lane_id(std::string_view role_ns, std::string_view role_name);
std::string bpmn_data_object_id(std::string_view resource_ns, std::string_view resource_name);
std::string bpmn_task_id(std::string_view entity_id_text);
std::string bpmn_diverging_gateway_id(std::string_view entity_id_text);
std::string bpmn_converging_gateway_id(std::string_view entity_id_text);
// Depends only on the two end nodes.
std::string bpmn_flow_id(std::string_view source_id, std::string_view target_id);

}  // namespace mq::projection
