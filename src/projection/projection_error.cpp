/*
 * Turns a ProjectionError record into its user-facing text: one switch over the kind picks a fixed
 * sentence and splices in whichever of subject, object, relation and detail that kind fills.
 */
#include "projection/projection_error.h"

namespace mq::projection {

// Each case reads only the fields its kind fills, and any field left empty by the factory simply
// adds nothing. Kinds with fixed text ignore every field.
std::string ProjectionError::message() const {
  switch (kind) {
    case Kind::OutputRoot: return "Cannot resolve output root '" + subject + "': " + detail;
    case Kind::CreateFailed: return "failed to create " + subject + ": " + detail;
    case Kind::WriteFailed: return "failed to write " + subject + ": " + detail;
    case Kind::EscapesOutput: return "Security: output path '" + subject + "' escapes output directory";
    case Kind::ArtifactPathUtf8: return "artifact path is not valid UTF-8";
    case Kind::ArtifactContentsUtf8: return "contents of " + subject + " are not valid UTF-8";
    case Kind::DecimalInvalidCharacters: return "Decimal contains invalid characters";
    case Kind::DecimalEmpty: return "Decimal is empty";
    case Kind::DecimalFormat: return "Invalid decimal format";
    case Kind::InvalidQuantityFormat: return "Invalid quantity format: " + detail;
    case Kind::RdfProjection: return "RDF projection failed: " + detail;
    case Kind::BaseIri:
      return "base_iri must be an absolute IRI (a scheme, then no white space, control character or any of "
             "<>\"{}|\\^`)";
    case Kind::BaseIriPrefix:
      return "base_iri must not begin with a prefix that model.jsonld declares (qel:, owl:, rdf:, rdfs:, xsd:)";
    case Kind::ProtobufPackageName:
      return "package must be a dotted identifier (parts of ASCII letters, digits and \"_\", none starting with a "
             "digit, joined by \".\")";
    case Kind::ProtobufPackageLength: return "package must be at most 511 characters long";
    case Kind::ProtobufPackageDepth: return "package must have at most 101 dotted parts";
    case Kind::OtelReservedAttribute:
      // Example: subject "http.method", object "acme" and detail "http" give "otel projection
      // refuses attribute `http.method`: only the model namespace `acme.*` and the Marrowquill
      // vendor namespace `marrowquill.*` may be minted; `http.*` is reserved by OpenTelemetry
      // semantic conventions".
      return "otel projection refuses attribute `" + subject + "`: only the model namespace `" + object +
             ".*` and the Marrowquill vendor namespace `marrowquill.*` may be minted; `" + detail +
             ".*` is reserved by OpenTelemetry semantic conventions";
    case Kind::ArchimateIllegalRelation:
      // Built through ProjectionError::triple, which puts the source type in object and the target
      // type in detail. With object "BusinessActor", relation "Flow" and detail "Node" this reads
      // "illegal ArchiMate relation: BusinessActor --Flow--> Node is not in the allowed-relations
      // matrix"; subject is not used here.
      return "illegal ArchiMate relation: " + object + " --" + relation + "--> " + detail +
             " is not in the allowed-relations matrix";
    case Kind::ArchimateMissingSource:
      return "relationship " + subject + " has source " + object + " with no matching element";
    case Kind::ArchimateMissingTarget:
      return "relationship " + subject + " has target " + object + " with no matching element";
    case Kind::ArchimateIllegalTriple:
      return "relationship " + subject + " is an illegal ArchiMate triple: " + object + " --" + relation + "--> " +
             detail;
    case Kind::ArchimateSourceKind: return "relationship " + subject + " source-kind disagrees with element " + object;
    case Kind::ArchimateTargetKind: return "relationship " + subject + " target-kind disagrees with element " + object;
    case Kind::ArchimateViewElement:
      return "view " + subject + " node " + object + " references element " + detail + " which does not exist";
    case Kind::BpmnFlowSource:
      return "sequence flow " + subject + " has sourceRef " + object + " with no matching flow node";
    case Kind::BpmnFlowTarget:
      return "sequence flow " + subject + " has targetRef " + object + " with no matching flow node";
    case Kind::BpmnNodeFlow:
      return "flow node " + subject + " references sequence flow " + object + " which does not exist";
    case Kind::BpmnLaneNode: return "lane " + subject + " references flow node " + object + " which does not exist";
  }
  // Every enumerator returns inside the switch, so this is reached only for a kind value outside
  // them; the raw detail then stands as the message.
  return detail;
}

}  // namespace mq::projection
