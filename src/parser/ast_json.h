// The syntax-tree JSON document: the header, the imports and every
// declaration with its line and column, pretty-printed with two-space
// indentation and no final newline.
#pragma once

#include <string>

#include "parser/ast.h"
#include "support/json_write.h"

namespace mq::ast {

std::string ast_to_json_document(const Ast& ast);

// The pieces, for callers that embed them in documents of their own.
void write_declaration_entry(json::Writer& w, const SpannedDeclaration& d);
void write_field_decl(json::Writer& w, const FieldDecl& f);

// "Calm", "Kg", "Sbvr", "Protobuf".
const char* target_format_json_name(TargetFormat t);

}  // namespace mq::ast
