// The identity of a declaration in a semantic closure, and the target of a
// reference from one declaration to another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json_value.h"
#include "support/uuid.h"

namespace mq::modules {

struct DeclarationId {
  enum class Kind : uint8_t { Concept, Application, Occurrence };
  Kind kind = Kind::Concept;
  Uuid concept_id;           // Concept
  std::string id;            // Application: a qualified id
  std::string occurrence;    // Occurrence: the kind word
  std::string content_hash;  // Occurrence
  uint32_t duplicate_index = 0;

  static DeclarationId concept_of(Uuid id);
  static DeclarationId application(std::string qualified_id);
  static DeclarationId occurrence_of(std::string kind_word, std::string content_hash, uint32_t duplicate_index);

  // {"kind": "concept" | "application" | "occurrence", "data": {...}}
  json::Value to_json_value() const;
};

// The Concept identity of concept_id(namespace, name).
DeclarationId concept_declaration_id(std::string_view ns, std::string_view name);
// The Application identity namespace.kind.NFC(name).
DeclarationId application_declaration_id(std::string_view ns, std::string_view kind_word, std::string_view name);
// The canonical JSON text of the identity.
std::string declaration_id_canonical_text(const DeclarationId& id);

struct ReferenceTarget {
  DeclarationId id;
  // {"kind": "declaration", "data": {"id": ...}}
  json::Value to_json_value() const;
};

}  // namespace mq::modules
