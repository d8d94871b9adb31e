/*
 * Formats QEL source: format reads the leading comments when the config keeps them, parses the
 * text, and runs a new SourceFormatter over the tree. That formatter's print_file writes the
 * comments, header annotations, imports and declarations into one string, which is then moved out.
 * is_formatted formats the text and compares the bytes. Indentation is held as a level counter and
 * written out by write_indent.
 */
#include "formatter/source_formatter.h"

#include <algorithm>

#include "formatter/source_text.h"
#include "parser/source_parser.h"

namespace mq::formatter {

Expected<std::string, FormatError> SourceFormatter::format(std::string_view source, const FormatConfig& config) {
  std::optional<std::vector<SourceComment>> comments;
  // Comments are read from the raw text before parsing. When they are not kept, comments stays
  // absent and print_file writes none.
  if (config.preserve_comments) comments = leading_comments(source);
  Expected<ast::Ast, ParseError> parsed = ast::parse_source(source);
  // A parse failure returns no partial output, only the parse message wrapped in
  // FormatError::parse.
  if (!parsed) return mq::unexpected(FormatError::parse(parsed.error().message()));
  SourceFormatter printer(config, std::move(comments));
  printer.print_file(*parsed);
  return printer.take_output();
}

Expected<bool, FormatError> is_formatted(std::string_view source, const FormatConfig& config) {
  Expected<std::string, FormatError> formatted = SourceFormatter::format(source, config);
  if (!formatted) return mq::unexpected(std::move(formatted).error());
  // Comparing sizes first settles a length difference without a byte-by-byte comparison.
  return formatted->size() == source.size() && *formatted == source;
}

SourceFormatter::SourceFormatter(FormatConfig config, std::optional<std::vector<SourceComment>> comments)
    : comments_(std::move(comments)), config_(config) {}

// At level 2 with indent_width 4 this writes eight spaces, or two tabs when use_tabs is set.
void SourceFormatter::write_indent() {
  for (uint64_t i = 0; i < level_; ++i) {
    if (config_.use_tabs) out_.push_back('\t');
    else out_.append(config_.indent_width, ' ');
  }
}

void SourceFormatter::write_string_literal(std::string_view text) { append_string_literal(out_, text); }

void SourceFormatter::print_file(const ast::Ast& ast) {
  if (comments_) {
    for (const SourceComment& c : *comments_) {
      write("// ");
      write(c.text);
      newline();
    }
    // A blank line follows the comment block only when at least one comment was written.
    if (!comments_->empty()) newline();
  }

  const ast::FileMetadata& m = ast.metadata;
  bool header = false;
  // Writes only the annotations that are set, and records in header whether any was written.
  auto annotation = [&](std::string_view prefix, const std::optional<std::string>& value) {
    if (!value) return;
    write(prefix);
    write_string_literal(*value);
    newline();
    header = true;
  };
  annotation("@namespace ", m.namespace_);
  annotation("@version ", m.version);
  annotation("@owner ", m.owner);
  annotation("@profile ", m.profile);
  // The blank line between the header and the imports is written only when both are present.
  if (header && !ast.imports.empty()) newline();

  print_imports(ast);

  for (size_t i = 0; i < ast.declarations.size(); ++i) {
    // Every declaration but the first gets a blank line before it. The first gets one too when a
    // namespace or an import precedes it.
    if (i > 0 || m.namespace_ || !ast.imports.empty()) newline();
    print_declaration(ast.declarations[i].node);
  }

  // A single line feed is added only when the output does not already end in one. Empty output
  // becomes exactly "\n".
  if (config_.final_newline && (out_.empty() || out_.back() != '\n')) newline();
}

void SourceFormatter::print_imports(const ast::Ast& ast) {
  std::vector<const ast::ImportDecl*> imports;
  imports.reserve(ast.imports.size());
  // Pointers are sorted, so the order in the tree itself is left untouched.
  for (const ast::ImportDecl& i : ast.imports) imports.push_back(&i);
  if (config_.sort_imports && imports.size() >= 2) {
    // Module texts compare byte by byte, a shorter prefix first.
    std::stable_sort(imports.begin(), imports.end(),
                     [](const ast::ImportDecl* a, const ast::ImportDecl* b) { return a->from_module < b->from_module; });
  }
  for (const ast::ImportDecl* i : imports) {
    write("import ");
    // A wildcard prints as import * as A from "m". Otherwise the items print as import { a, b as c
    // } from "m".
    if (i->specifier.kind == ast::ImportSpecifier::Kind::Wildcard) {
      write("* as ");
      write(i->specifier.alias);
    } else {
      write("{ ");
      for (size_t k = 0; k < i->specifier.items.size(); ++k) {
        const ast::ImportItem& item = i->specifier.items[k];
        if (k > 0) write(", ");
        write(item.name);
        if (item.alias) {
          write(" as ");
          write(*item.alias);
        }
      }
      write(" }");
    }
    write(" from ");
    write_string_literal(i->from_module);
    newline();
  }
}

}  // namespace mq::formatter
