/*
 * Builds the three forms of declaration identity and writes each one as a {"kind", "data"} JSON
 * object. The three forms are a concept UUID, a dotted qualified application id, or an occurrence
 * keyed by kind word, content hash and duplicate index. A reference target wraps an identity and
 * is written the same way. The canonical text of that object is what other code sorts and compares
 * identities by.
 */
#include "module/semantic_closure/declaration_id.h"

#include "identity/concept_id.h"
#include "support/json_write.h"
#include "support/unicode.h"

namespace mq::modules {

DeclarationId DeclarationId::concept_of(Uuid id) {
  DeclarationId d;
  d.kind = Kind::Concept;
  d.concept_id = id;
  return d;
}

DeclarationId DeclarationId::application(std::string qualified_id) {
  DeclarationId d;
  d.kind = Kind::Application;
  d.id = std::move(qualified_id);
  return d;
}

DeclarationId DeclarationId::occurrence_of(std::string kind_word, std::string content_hash,
                                           uint32_t duplicate_index) {
  DeclarationId d;
  d.kind = Kind::Occurrence;
  d.occurrence = std::move(kind_word);
  d.content_hash = std::move(content_hash);
  d.duplicate_index = duplicate_index;
  return d;
}

// Only the fields of the active kind are written; the other members are left out even when they
// hold values.
json::Value DeclarationId::to_json_value() const {
  json::Object data;
  std::string_view kind_text;
  switch (kind) {
    case Kind::Concept:
      kind_text = "concept";
      data.emplace("id", json::Value(concept_id.to_string()));
      break;
    case Kind::Application:
      kind_text = "application";
      data.emplace("id", json::Value(id));
      break;
    case Kind::Occurrence:
      kind_text = "occurrence";
      data.emplace("kind", json::Value(occurrence));
      data.emplace("content_hash", json::Value(content_hash));
      // Widened so the JSON value holds it as an unsigned integer.
      data.emplace("duplicate_index", json::Value(static_cast<uint64_t>(duplicate_index)));
      break;
  }
  json::Object o;
  o.emplace("kind", json::Value(kind_text));
  o.emplace("data", json::Value(std::move(data)));
  return json::Value(std::move(o));
}

DeclarationId concept_declaration_id(std::string_view ns, std::string_view name) {
  return DeclarationId::concept_of(concept_id(ns, name));
}

DeclarationId application_declaration_id(std::string_view ns, std::string_view kind_word, std::string_view name) {
  std::string id(ns);
  // Only the name is NFC-normalized; namespace and kind word go in as given, e.g. ns "shop", kind
  // "record", name "Cart" gives "shop.record.Cart".
  id.append(".").append(kind_word).append(".").append(unicode::nfc(name));
  return DeclarationId::application(std::move(id));
}

std::string declaration_id_canonical_text(const DeclarationId& id) {
  return json::canonical_json_string(id.to_json_value());
}

// Adds one more kind/data level around the identity, so a reference reads
// {"kind":"declaration","data":{"id":{...}}}.
json::Value ReferenceTarget::to_json_value() const {
  json::Object data;
  data.emplace("id", id.to_json_value());
  json::Object o;
  o.emplace("kind", json::Value("declaration"));
  o.emplace("data", json::Value(std::move(data)));
  return json::Value(std::move(o));
}

}  // namespace mq::modules
