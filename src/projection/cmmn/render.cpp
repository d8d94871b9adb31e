/*
 * Writes a CaseModel as CMMN XML through an XmlWriter, then puts the banner into the finished
 * text. The root holds the file item definitions, then the case with an optional case file model,
 * the case plan (plan items, sentries, human tasks, milestones) and optional case roles. Each open
 * call is closed by a close of the same name in reverse order, so the nesting of elements follows
 * the order of the calls here.
 */
#include "projection/cmmn/render.h"

#include "identity/version.h"
#include "projection/element_ids.h"
#include "projection/xml_writer.h"

namespace mq::projection::cmmn {
namespace {

// Default namespace of the root, so every unprefixed element below belongs to the CMMN model
// namespace.
constexpr std::string_view kCmmnModelNamespace = "http://www.omg.org/spec/CMMN/20151109/MODEL";

}  // namespace

std::string write_cmmn(const CaseModel& m, std::string_view model_ref, std::string_view created_at) {
  // Target namespace and condition language share kNamespaceIriBase and differ only in their
  // suffix.
  std::string target_namespace = std::string(kNamespaceIriBase) + "/cmmn";
  std::string language = std::string(kNamespaceIriBase) + "/expression";
  XmlWriter w;
  w.open("definitions", {{"xmlns", kCmmnModelNamespace},
                         {"id", m.definitions_id},
                         {"targetNamespace", target_namespace},
                         {"exporter", "Marrowquill"},
                         {"exporterVersion", version()}});
  for (const IdName& d : m.file_item_definitions) w.empty("caseFileItemDefinition", {{"id", d.id}, {"name", d.name}});
  w.open("case", {{"id", m.case_id}, {"name", model_ref}});
  // No caseFileModel element is written when the model has no file items; roles at the end follow
  // the same rule.
  if (!m.file_items.empty()) {
    w.open("caseFileModel");
    for (const CaseFileItem& i : m.file_items) {
      w.empty("caseFileItem", {{"id", i.id}, {"name", i.name}, {"definitionRef", i.definition_ref}});
    }
    w.close("caseFileModel");
  }
  w.open("casePlanModel", {{"id", m.case_plan_id}, {"name", model_ref}, {"autoComplete", "false"}});
  for (const PlanItem& p : m.plan_items) {
    XmlAttributes attributes{{"id", p.id}, {"name", p.name}, {"definitionRef", p.definition_ref}};
    // A plan item without an entry criterion is written self-closed; one with a criterion wraps a
    // single entryCriterion pointing at its sentry.
    if (!p.entry) {
      w.empty("planItem", attributes);
      continue;
    }
    w.open("planItem", attributes);
    w.empty("entryCriterion", {{"id", p.entry->id}, {"sentryRef", p.entry->sentry_ref}});
    w.close("planItem");
  }
  for (const Sentry& s : m.sentries) {
    w.open("sentry", {{"id", s.id}});
    w.open("ifPart");
    w.text_element("condition", {{"language", language}}, s.condition);
    w.close("ifPart");
    w.close("sentry");
  }
  for (const HumanTask& t : m.tasks) {
    // performerRef is written only when a role was matched for the task.
    if (t.performer_ref) {
      w.empty("humanTask", {{"id", t.id}, {"name", t.name}, {"performerRef", *t.performer_ref}});
    } else {
      w.empty("humanTask", {{"id", t.id}, {"name", t.name}});
    }
  }
  for (const IdName& ms : m.milestones) w.empty("milestone", {{"id", ms.id}, {"name", ms.name}});
  w.close("casePlanModel");
  if (!m.roles.empty()) {
    w.open("caseRoles");
    for (const IdName& r : m.roles) w.empty("role", {{"id", r.id}, {"name", r.name}});
    w.close("caseRoles");
  }
  w.close("case");
  w.close("definitions");
  std::string text = w.take();
  // The banner takes the format word "cmmn", the model reference and the creation time.
  insert_banner(text, "cmmn", model_ref, created_at);
  return text;
}

}  // namespace mq::projection::cmmn
