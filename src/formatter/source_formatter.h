// The source formatter: parses a QEL text and prints its syntax tree in the
// canonical layout. Only the comment block at the top of the file survives;
// everything else is rebuilt from the tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/comments.h"
#include "formatter/format_config.h"
#include "parser/syntax/ast.h"
#include "support/expected.h"

namespace mq::formatter {

class SourceFormatter {
 public:
  // Parses `source` and prints it; a parse failure is FormatError::Parse
  // with the parse error's text.
  static Expected<std::string, FormatError> format(std::string_view source, const FormatConfig& config);

  // `comments` absent: no comment is printed.
  SourceFormatter(FormatConfig config, std::optional<std::vector<SourceComment>> comments);

  const std::string& output() const { return out_; }
  std::string take_output() { return std::move(out_); }

  // The whole file: comments, header, imports, declarations.
  void print_file(const ast::Ast& ast);
  // One declaration, from the current position to its final line feed.
  void print_declaration(const ast::Declaration& d);
  // One field of a record or entity body, without indentation or line feed.
  void print_field(const ast::FieldDecl& f);
  void print_field_type(const ast::FieldTypeExpr& t);
  void write_symbol_ref(const ast::SymbolRef& r);

  void newline() { out_.push_back('\n'); }
  // One unit per level: a tab, or `indent_width` spaces.
  void write_indent();
  void write_string_literal(std::string_view text);

 private:
  void indent() { ++level_; }
  void dedent() {
    if (level_ > 0) --level_;
  }
  // A line feed and the indentation of the current level.
  void new_line() {
    newline();
    write_indent();
  }
  void write(std::string_view text) { out_.append(text); }
  // " {", then `each` of `items` on its own line one level in, then "}" on a
  // line of its own.
  template <class Items, class Each>
  void block(const Items& items, Each each) {
    write(" {");
    indent();
    for (const auto& item : items) {
      new_line();
      each(item);
    }
    dedent();
    new_line();
    write("}");
  }

  void print_imports(const ast::Ast& ast);

  // Kinds of printer.cpp.
  void print_entity(const ast::EntityDecl& d);
  void print_resource(const ast::ResourceDecl& d);
  void print_flow(const ast::FlowDecl& d);
  void print_relation(const ast::RelationDecl& d);
  void print_policy(const ast::PolicyDecl& d);
  void print_instance(const ast::InstanceDecl& d);
  void print_concept_change(const ast::ConceptChangeDecl& d);
  void print_metric(const ast::MetricDecl& d);
  // replaces, changes and any other annotation of an entity, resource or
  // flow, each on its own line one level in.
  void print_model_annotations(const ast::AnnotationMap& annotations);
  void print_annotation_line(std::string_view key, const json::Value& value);

  // Kinds of printer_application.cpp.
  void print_record(const ast::RecordDecl& d);
  void print_enum(const ast::EnumDecl& d);
  void print_operation(const ast::OperationDecl& d);
  void print_clause(const ast::OperationClause& c);
  // "Mapping "name" for calm" and the like.
  void print_target_head(std::string_view keyword, const std::string& name, TargetFormat target);
  // " { key: value, ... }"; with arrow_objects, object values in the
  // property-mapping arrow form.
  void print_field_block(const json::Object& fields, bool arrow_objects);
  void print_mapping(const ast::MappingDecl& d);
  void print_projection(const ast::ProjectionDecl& d);
  void print_default(const Expression& value);

  // One of the ten infrastructure declarations; the optional parts are
  // written when given.
  void print_generic_decl(std::string_view keyword, const std::string& name, const std::string* version,
                          const std::string* from_ref, const std::string* to_ref,
                          const ast::AnnotationMap& annotations);

  std::string out_;
  std::optional<std::vector<SourceComment>> comments_;
  FormatConfig config_;
  uint64_t level_ = 0;
};

// Whether `source` is already in the layout `config` gives it: formatting it
// yields exactly the same bytes. A parse failure is an error, never false.
Expected<bool, FormatError> is_formatted(std::string_view source, const FormatConfig& config);

}  // namespace mq::formatter
