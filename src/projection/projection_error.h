// The errors of the projection targets and of writing their files. Each
// kind's message is built in one place, `message()`; export paths carry the
// record (as an ExportError) to the binding.
#pragma once

#include <cstdint>
#include <string>

namespace mq::projection {

struct ProjectionError {
  enum class Kind : uint8_t {
    // Writing files beneath an output root
    OutputRoot,     // subject: the root, detail: the system's failure
    CreateFailed,   // subject: the directory, detail
    WriteFailed,    // subject: the path, detail
    EscapesOutput,  // subject: the path
    // The artifact map
    ArtifactPathUtf8,
    ArtifactContentsUtf8,  // subject: the path
    // Turtle decimals and the knowledge graph
    DecimalInvalidCharacters,
    DecimalEmpty,
    DecimalFormat,
    InvalidQuantityFormat,  // detail: the decimal failure
    RdfProjection,          // detail: the knowledge graph's failure
    BaseIri,
    BaseIriPrefix,
    // Protobuf and OpenTelemetry
    ProtobufPackageName,
    ProtobufPackageLength,
    ProtobufPackageDepth,
    OtelReservedAttribute,  // subject: the id, object: the model namespace, detail: the id's head
    // ArchiMate
    ArchimateIllegalRelation,  // object: the source type, relation, detail: the target type
    ArchimateMissingSource,    // subject: the relationship, object: the source
    ArchimateMissingTarget,    // subject, object: the target
    ArchimateIllegalTriple,    // subject, object: the source type, relation, detail: the target type
    ArchimateSourceKind,       // subject, object: the source
    ArchimateTargetKind,       // subject, object: the target
    ArchimateViewElement,      // subject: the view, object: the node, detail: the element
    // BPMN
    BpmnFlowSource,  // subject: the sequence flow, object: the source
    BpmnFlowTarget,  // subject, object: the target
    BpmnNodeFlow,    // subject: the flow node, object: the sequence flow
    BpmnLaneNode,    // subject: the lane, object: the flow node
  };
  Kind kind = Kind::WriteFailed;
  std::string subject;
  std::string object;
  std::string detail;
  std::string relation;

  static ProjectionError of(Kind kind, std::string subject = {}, std::string object = {}, std::string detail = {}) {
    ProjectionError e;
    e.kind = kind;
    e.subject = std::move(subject);
    e.object = std::move(object);
    e.detail = std::move(detail);
    return e;
  }
  // An ArchiMate triple: the source type, the relation and the target type.
  static ProjectionError triple(Kind kind, std::string subject, std::string source_type, std::string relation,
                                std::string target_type) {
    ProjectionError e = of(kind, std::move(subject), std::move(source_type), std::move(target_type));
    e.relation = std::move(relation);
    return e;
  }

  std::string message() const;
};

}  // namespace mq::projection
