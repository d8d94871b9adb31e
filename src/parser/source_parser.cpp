#include "parser/source_parser.h"

#include "parser/build/build_context.h"
#include "parser/build/build_declarations.h"
#include "parser/build/build_readers.h"
#include "parser/grammar/language_parser.h"
#include "policy/expression_slabs.h"
#include "support/large_pages.h"
#include "support/unicode.h"

#include <algorithm>
#include <optional>

namespace mq::ast {

namespace {

Result<bool> read_header(const Token& header, Ast& ast) {
  FileMetadata meta;
  std::vector<ImportDecl> imports;
  for (const Token& item : header.children()) {
    if (item.rule() == GrammarRule::annotation) {
      auto parts = item.children();
      if (parts.empty()) return fail_grammar("Expected annotation name");
      if (parts.size() < 2) return fail_grammar("Expected annotation value");
      MQ_TRY(value, unescape_string_literal(parts[1]));
      std::string name = unicode::to_lower(parts[0].text());
      if (name == "namespace") meta.namespace_ = std::move(value);
      else if (name == "version") meta.version = std::move(value);
      else if (name == "owner") meta.owner = std::move(value);
      else if (name == "profile") meta.profile = std::move(value);
      else return fail_grammar("Unknown annotation: " + name);
    } else if (item.rule() == GrammarRule::import_decl) {
      auto parts = item.children();
      if (parts.empty()) return fail_grammar("Missing import specifier");
      if (parts.size() < 2) return fail_grammar("Missing import source");
      GrammarRule r = parts[0].rule();
      if (r != GrammarRule::import_specifier && r != GrammarRule::import_named && r != GrammarRule::import_wildcard) {
        return fail_grammar("Unexpected import specifier: " + std::string(parts[0].rule_name()));
      }
      MQ_TRY(specifier, build_import_specifier(parts[0]));
      MQ_TRY(from, unescape_string_literal(parts[1]));
      imports.push_back(ImportDecl{std::move(specifier), std::move(from)});
    }
  }
  ast.metadata = std::move(meta);
  ast.imports = std::move(imports);
  return true;
}

template <class T>
Result<Declaration> as_declaration(Result<T> r) {
  if (!r) return fail(std::move(r).error());
  return Declaration(std::move(*r));
}

// The declaration a declaration token stands for, without its position.
Result<Declaration> build_declaration_kind(const Token& t) {
  switch (t.rule()) {
    case GrammarRule::dimension_decl: return build_dimension_decl(t);
    case GrammarRule::unit_decl: return build_unit_decl(t);
    case GrammarRule::record_decl: return as_declaration(build_record_decl(t));
    case GrammarRule::enum_decl: return as_declaration(build_enum_decl(t));
    case GrammarRule::operation_decl: return as_declaration(build_operation_decl(t));
    case GrammarRule::entity_decl: return build_entity_decl(t);
    case GrammarRule::resource_decl: return build_resource_decl(t);
    case GrammarRule::flow_decl: return build_flow_decl(t);
    case GrammarRule::pattern_decl: return build_pattern_decl(t);
    case GrammarRule::role_binding_decl: return build_role_binding_decl(t);
    case GrammarRule::role_decl: return build_role_decl(t);
    case GrammarRule::relation_decl: return build_relation_decl(t);
    case GrammarRule::instance_decl: return build_instance_decl(t);
    case GrammarRule::policy_decl: return build_policy_decl(t);
    case GrammarRule::concept_change_decl: return build_concept_change_decl(t);
    case GrammarRule::metric_decl: return build_metric_decl(t);
    case GrammarRule::mapping_decl: return as_declaration(build_mapping_decl(t));
    case GrammarRule::projection_decl: return as_declaration(build_projection_decl(t));
    case GrammarRule::cell_decl:
    case GrammarRule::system_dependency_decl:
    case GrammarRule::runtime_decl:
    case GrammarRule::tool_decl:
    case GrammarRule::dependency_set_decl:
    case GrammarRule::service_decl:
    case GrammarRule::mount_decl:
    case GrammarRule::endpoint_decl:
    case GrammarRule::network_flow_decl:
    case GrammarRule::credential_decl:
      return build_infrastructure_decl(t);
    default:
      return fail_grammar("Unexpected rule: " + std::string(t.rule_name()));
  }
}

Result<SpannedDeclaration> build_declaration(const Token& t) {
  switch (t.rule()) {
    case GrammarRule::export_decl: {
      const parser::LineColumn at = t.position();
      if (t.empty()) return fail_grammar("Expected declaration after export");
      MQ_TRY(inner, build_declaration(t.first()));
      return SpannedDeclaration{ExportDecl{Box<SpannedDeclaration>(std::move(inner))}, at.line, at.column};
    }
    case GrammarRule::declaration_inner:
      if (t.empty()) return fail_grammar("Empty declaration");
      return build_declaration(t.first());
    default:
      break;
  }
  MQ_TRY(d, build_declaration_kind(t));
  const parser::LineColumn at = t.position();
  return SpannedDeclaration{std::move(d), at.line, at.column};
}

// Builds the declarations of one `declaration` item onto the list.
Result<bool> add_declarations(const Token& item, Ast& ast) {
  for (const Token& d : item.children()) {
    MQ_TRY(decl, build_declaration(d));
    ast.declarations.push_back(std::move(decl));
  }
  return true;
}

// Declarations built while the parser goes on matching the rest of the
// text: each is read while its nodes are still in the cache, and the
// parse tree never holds more than one. A failure is kept and reported
// only once the whole text has parsed (a syntax error anywhere comes
// first); later declarations are then not built.
struct Streamed {
  Ast* ast = nullptr;
  std::optional<ParseError> error;
};

void take_declaration(void* context, parser::peg::ParseNode node) {
  auto& streamed = *static_cast<Streamed*>(context);
  if (streamed.error) return;
  if (auto r = add_declarations(Token(parser::ParseNode(node)), *streamed.ast); !r) {
    streamed.error = std::move(r).error();
  }
}

}  // namespace

Expected<Ast, ParseError> parse_source(std::string_view text) {
  // The policies' expression nodes are made in source order and mostly
  // live and die with the tree or the graph built from it: carved next to
  // each other from shared blocks, they are made and freed without a heap
  // call each.
  detail::ExprSlabScope expression_slabs;
  Ast ast;
  Streamed streamed{&ast, std::nullopt};
  parser::peg::NodeSink sink;
  sink.rule = static_cast<uint16_t>(GrammarRule::declaration);
  sink.data = parser::detail::make_tree_data(text, {});
  sink.take = take_declaration;
  sink.context = &streamed;
  // Declarations are large: growing the list by doubling would move each
  // one several times. Most take a line or more, so the line count is
  // room enough (capacity never written costs no memory); the bound by
  // length keeps a text of empty lines from asking for more.
  ast.declarations.reserve(std::min(sink.data->line_starts.size(), text.size() / 8) + 1);
  // Written front to back once: in large pages it faults in 2 MB at a time,
  // and the room past the last declaration stays unbacked all the same.
  ask_for_large_pages(ast.declarations.data(), ast.declarations.capacity() * sizeof(SpannedDeclaration));
  auto tree = parser::LanguageParser::parse(GrammarRule::program, text, sink);
  if (!tree) {
    const auto& f = tree.error();
    return fail(ParseError(ParseError::SyntaxError{f.message, f.line, f.column}));
  }
  // The header stays in the tree, and so would any declaration that was not
  // handed over; the header comes before every declaration, and so does its
  // failure.
  for (parser::ParseNode top : tree->roots()) {
    if (top.rule() != GrammarRule::program) continue;
    for (parser::ParseNode node : top.children()) {
      const Token item(node);
      if (item.rule() == GrammarRule::file_header) {
        MQ_CHECK(read_header(item, ast));
      } else if (item.rule() == GrammarRule::declaration) {
        take_declaration(&streamed, parser::peg::ParseNode(node));
      }
    }
  }
  if (streamed.error) return fail(std::move(*streamed.error));
  return ast;
}

}  // namespace mq::ast
