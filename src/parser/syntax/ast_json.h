// The syntax-tree JSON document: the header, the imports and every
// declaration with its line and column, pretty-printed with two-space
// indentation and no final newline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "parser/syntax/ast.h"
#include "support/json_write.h"

namespace mq::ast {

std::string ast_to_json_document(const Ast& ast);

// The same, or nothing when the text would pass `max_bytes`. Indentation
// grows with nesting, so a long operator chain (a left-nested tree as deep
// as it is long) gives a document that grows with the square of its length;
// writing stops once the limit is passed.
std::optional<std::string> ast_to_json_document_within(const Ast& ast, size_t max_bytes);

// The pieces, for callers that embed them in documents of their own;
// expressions stop being written once the text passes `max_bytes`.
void write_declaration_entry(json::Writer& w, const SpannedDeclaration& d, size_t max_bytes = SIZE_MAX);
void write_field_decl(json::Writer& w, const FieldDecl& f, size_t max_bytes = SIZE_MAX);

// "Calm", "Kg", "Sbvr", "Protobuf".
const char* target_format_json_name(TargetFormat t);

}  // namespace mq::ast
