// Declarations of the domain model, policies, metrics and infrastructure.
#include <type_traits>

#include "formatter/expression_source.h"
#include "formatter/source_formatter.h"
#include "formatter/source_text.h"
#include "graph/metric.h"
#include "policy/policy_enums.h"
#include "support/unicode.h"

namespace mq::formatter {

namespace {

// Merges lambdas into one visitor whose call operator overloads them all, for the std::visit
// below.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide that lets Overloaded{...} take its bases from the lambdas' own types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// True only for a non-empty array of strings. An empty `changes` array therefore fails the test
// and prints through the generic annotation line.
bool is_string_array(const json::Value& v) {
  if (!v.is_array() || v.as_array().empty()) return false;
  for (const json::Value& e : v.as_array())
    if (!e.is_string()) return false;
  return true;
}

}  // namespace

// Writes one declaration in source form and ends it with a newline. Each export wrapper writes its
// keyword before the wrapped declaration is printed.
void SourceFormatter::print_declaration(const ast::Declaration& declaration) {
  const ast::Declaration* d = &declaration;
  // An export holds one declaration; the grammar never nests them, but a
  // built tree could, and a loop prints that without recursion.
  while (const auto* e = std::get_if<ast::ExportDecl>(d)) {
    write("export ");
    d = &e->declaration->node;
  }
  // The ExportDecl case does nothing, because the loop above has unwrapped every export, so `d`
  // never holds one here.
  std::visit(
      Overloaded{
          [&](const ast::ExportDecl&) {},
          [&](const ast::EntityDecl& n) { print_entity(n); },
          [&](const ast::ResourceDecl& n) { print_resource(n); },
          [&](const ast::FlowDecl& n) { print_flow(n); },
          [&](const ast::PatternDecl& n) {
            write("Pattern ");
            write_string_literal(n.name);
            write(" matches ");
            write_string_literal(n.regex);
          },
          [&](const ast::RoleDecl& n) {
            write("Role ");
            write_string_literal(n.name);
            if (n.domain) {
              write(" in ");
              write(*n.domain);
            }
          },
          [&](const ast::RelationDecl& n) { print_relation(n); },
          [&](const ast::RoleBindingDecl& n) {
            write("role_binding ");
            write_string_literal(n.role);
            write(" for ");
            write_string_literal(n.entity);
          },
          [&](const ast::DimensionDecl& n) {
            write("Dimension ");
            write_string_literal(n.name);
          },
          [&](const ast::UnitDecl& n) {
            write("Unit ");
            write_string_literal(n.symbol);
            write(" of ");
            write_string_literal(n.dimension);
            write(" factor ");
            write(n.factor.to_string());
            write(" base ");
            write_string_literal(n.base_unit);
          },
          [&](const ast::PolicyDecl& n) { print_policy(n); },
          [&](const ast::InstanceDecl& n) { print_instance(n); },
          [&](const ast::ConceptChangeDecl& n) { print_concept_change(n); },
          [&](const ast::MetricDecl& n) { print_metric(n); },
          [&](const ast::MappingDecl& n) { print_mapping(n); },
          [&](const ast::ProjectionDecl& n) { print_projection(n); },
          [&](const ast::CellDecl& n) { print_generic_decl("Cell", n.name, nullptr, nullptr, nullptr, n.annotations); },
          [&](const ast::SystemDependencyDecl& n) {
            // System dependencies and services may lack a version, and then null is passed and
            // none is written. Runtimes and tools always pass theirs.
            print_generic_decl("SystemDependency", n.name, n.version ? &*n.version : nullptr, nullptr, nullptr,
                               n.annotations);
          },
          [&](const ast::RuntimeDecl& n) {
            print_generic_decl("Runtime", n.name, &n.version, nullptr, nullptr, n.annotations);
          },
          [&](const ast::ToolDecl& n) { print_generic_decl("Tool", n.name, &n.version, nullptr, nullptr, n.annotations); },
          [&](const ast::DependencySetDecl& n) {
            print_generic_decl("DependencySet", n.name, nullptr, nullptr, nullptr, n.annotations);
          },
          [&](const ast::ServiceDecl& n) {
            print_generic_decl("Service", n.name, n.version ? &*n.version : nullptr, nullptr, nullptr, n.annotations);
          },
          [&](const ast::MountDecl& n) { print_generic_decl("Mount", n.name, nullptr, nullptr, nullptr, n.annotations); },
          [&](const ast::EndpointDecl& n) {
            print_generic_decl("Endpoint", n.name, nullptr, nullptr, nullptr, n.annotations);
          },
          [&](const ast::NetworkFlowDecl& n) {
            // Only network flows pass both endpoints; print_generic_decl writes them only when
            // both are given.
            print_generic_decl("NetworkFlow", n.name, nullptr, &n.from_ref, &n.to_ref, n.annotations);
          },
          [&](const ast::CredentialDecl& n) {
            print_generic_decl("Credential", n.name, nullptr, nullptr, nullptr, n.annotations);
          },
          [&](const ast::RecordDecl& n) { print_record(n); },
          [&](const ast::EnumDecl& n) { print_enum(n); },
          [&](const ast::OperationDecl& n) { print_operation(n); },
      },
      *d);
  newline();
}

// Puts one annotation on its own line, one level deeper. The dedent restores the caller's level,
// while the output stays on that line.
void SourceFormatter::print_annotation_line(std::string_view key, const json::Value& value) {
  indent();
  new_line();
  write("@");
  write(key);
  write(" ");
  append_json_value(out_, value);
  dedent();
}

void SourceFormatter::print_model_annotations(const ast::AnnotationMap& annotations) {
  const json::Value* replaces = nullptr;
  const json::Value* changes = nullptr;
  // replaces counts only as a string, and changes only as a non-empty string array. Any other
  // shape leaves the pointer null, so the loop below prints it as written.
  if (auto it = annotations.find("replaces"); it != annotations.end() && it->second.is_string()) replaces = &it->second;
  if (auto it = annotations.find("changes"); it != annotations.end() && is_string_array(it->second)) changes = &it->second;

  if (replaces) {
    indent();
    new_line();
    write("@replaces ");
    // A replaced name with a version is held as the name, " v" and the
    // version; only a version-shaped tail after the last " v" is one, so a
    // name such as "Old vault" stays whole.
    const std::string& text = replaces->as_string();
    // For example, "Ledger v2" splits at 6; if "2" is version text, it prints "Ledger" followed by
    // v2. In "Old vault" the tail after " v" is "ault", and the whole name prints as one literal.
    size_t split = text.rfind(" v");
    if (split != std::string::npos && is_version_text(std::string_view(text).substr(split + 2))) {
      write_string_literal(std::string_view(text).substr(0, split));
      write(" v");
      write(std::string_view(text).substr(split + 2));
    } else {
      write_string_literal(text);
    }
    dedent();
  }
  if (changes) {
    indent();
    new_line();
    write("@changes [");
    const json::Array& items = changes->as_array();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) write(", ");
      write_string_literal(items[i].as_string());
    }
    write("]");
    dedent();
  }
  // Flows carry free annotations as well (and a replaces or changes whose
  // value has another shape); they print as written, in key order.
  for (const auto& [key, value] : annotations) {
    // Only forms already printed above are skipped; a replaces or changes of another shape falls
    // through and prints here.
    if ((key == "replaces" && replaces) || (key == "changes" && changes)) continue;
    print_annotation_line(key, value);
  }
}

void SourceFormatter::print_entity(const ast::EntityDecl& d) {
  write("Entity ");
  write_string_literal(d.name);
  if (d.version) {
    write(" v");
    write(*d.version);
  }
  // Annotations come after the version and before the domain, so " in" continues the last
  // annotation line when there is one.
  print_model_annotations(d.annotations);
  if (d.domain) {
    write(" in ");
    write(*d.domain);
  }
  // An entity without a body ends after its header; each field of a body prints through
  // print_field.
  if (d.body) block(*d.body, [&](const ast::FieldDecl& f) { print_field(f); });
}

void SourceFormatter::print_resource(const ast::ResourceDecl& d) {
  write("Resource ");
  write_string_literal(d.name);
  print_model_annotations(d.annotations);
  if (d.unit_name) {
    write(" ");
    // The unit name is written bare, unlike the quoted resource name.
    write(*d.unit_name);
  }
  if (d.domain) {
    write(" in ");
    write(*d.domain);
  }
}

void SourceFormatter::print_flow(const ast::FlowDecl& d) {
  write("Flow ");
  write_string_literal(d.resource_name);
  print_model_annotations(d.annotations);
  write(" from ");
  write_string_literal(d.from_entity);
  write(" to ");
  write_string_literal(d.to_entity);
  // A flow without a quantity ends after its target entity.
  if (d.quantity) {
    write(" quantity ");
    write(d.quantity->to_string());
  }
}

void SourceFormatter::print_relation(const ast::RelationDecl& d) {
  write("Relation ");
  write_string_literal(d.name);
  indent();
  new_line();
  write("subject: ");
  write_string_literal(d.subject_role);
  new_line();
  write("predicate: ");
  write_string_literal(d.predicate);
  new_line();
  write("object: ");
  write_string_literal(d.object_role);
  // Subject, predicate and object always print in this order; the via line is added only when a
  // flow is named.
  if (d.via_flow) {
    new_line();
    write("via: flow ");
    write_string_literal(*d.via_flow);
  }
  dedent();
}

void SourceFormatter::print_policy(const ast::PolicyDecl& d) {
  const ast::PolicyMetadata& m = ast::policy_metadata(d);
  write("Policy ");
  write(d.name);
  // The per clause prints only when kind, modality and priority are all known; if any one is
  // missing, all three are left out.
  if (m.kind && m.modality && m.priority) {
    write(" per ");
    write(policy_kind_name(*m.kind));
    write(" ");
    write(modality_name(*m.modality));
    write(" priority ");
    write(std::to_string(*m.priority));
  }
  // Rationale, tags, version and the as: expression each go on a new line, one level in, in that
  // fixed order.
  indent();
  if (m.rationale) {
    new_line();
    write("@rationale ");
    write_string_literal(*m.rationale);
  }
  if (!m.tags.empty()) {
    new_line();
    write("@tags [");
    for (size_t i = 0; i < m.tags.size(); ++i) {
      if (i > 0) write(", ");
      write_string_literal(m.tags[i]);
    }
    write("]");
  }
  if (d.version) {
    new_line();
    write("v");
    write(*d.version);
  }
  new_line();
  write("as: ");
  append_expression(out_, d.expression);
  dedent();
}

void SourceFormatter::print_instance(const ast::InstanceDecl& d) {
  write("Instance ");
  write(d.name);
  write(" of ");
  write_string_literal(d.entity_type);
  // An instance with no fields prints no block at all, not an empty one.
  if (d.fields.empty()) return;
  size_t i = 0;
  // The map is ordered by field name, byte by byte.
  block(d.fields, [&](const auto& field) {
    write(field.first);
    write(": ");
    append_expression(out_, field.second);
    // `i` counts the fields printed, so only the last field lacks a comma. With fields a, b and c,
    // commas follow a and b.
    if (++i < d.fields.size()) write(",");
  });
}

void SourceFormatter::print_concept_change(const ast::ConceptChangeDecl& d) {
  write("ConceptChange ");
  write_string_literal(d.name);
  indent();
  new_line();
  write("@from_version v");
  write(d.from_version);
  new_line();
  write("@to_version v");
  write(d.to_version);
  new_line();
  write("@migration_policy ");
  write(d.migration_policy);
  new_line();
  write("@breaking_change ");
  write(d.breaking_change ? "true" : "false");
  dedent();
}

void SourceFormatter::print_metric(const ast::MetricDecl& d) {
  const ast::MetricMetadata& m = *d.metadata;
  write("Metric ");
  write_string_literal(d.name);
  write(" as:");
  indent();
  new_line();
  append_expression(out_, d.expression);
  // Durations are held in whole seconds and written so.
  auto duration = [&](std::string_view prefix, const Duration& value) {
    new_line();
    write(prefix);
    write(std::to_string(value.seconds));
    write(" ");
    write_string_literal("seconds");
  };
  // Metadata lines print in a fixed order whatever the source order was: refresh interval, unit,
  // threshold, severity, target, window.
  if (m.refresh_interval) duration("@refresh_interval ", *m.refresh_interval);
  if (m.unit) {
    new_line();
    write("@unit ");
    write_string_literal(*m.unit);
  }
  if (m.threshold) {
    new_line();
    write("@threshold ");
    write(m.threshold->to_string());
  }
  if (m.severity) {
    new_line();
    write("@severity ");
    // The severity name is lowercased before it is quoted.
    write_string_literal(ascii_lower(metric_severity_name(*m.severity)));
  }
  if (m.target) {
    new_line();
    write("@target ");
    write(m.target->to_string());
  }
  if (m.window) duration("@window ", *m.window);
  dedent();
}

// Shared by the infrastructure declarations. It writes the keyword, the quoted name, an optional
// quoted version, and optional endpoints, then one indented line per annotation.
void SourceFormatter::print_generic_decl(std::string_view keyword, const std::string& name, const std::string* version,
                                         const std::string* from_ref, const std::string* to_ref,
                                         const ast::AnnotationMap& annotations) {
  write(keyword);
  write(" ");
  write_string_literal(name);
  if (version) {
    write(" version ");
    write_string_literal(*version);
  }
  // A from_ref or to_ref given alone prints nothing; both are needed.
  if (from_ref && to_ref) {
    write(" from ");
    write_string_literal(*from_ref);
    write(" to ");
    write_string_literal(*to_ref);
  }
  // The map is ordered by key, byte by byte.
  for (const auto& [key, value] : annotations) print_annotation_line(key, value);
}

}  // namespace mq::formatter
