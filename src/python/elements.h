// The model element classes: Entity, Role, Resource, Flow,
// ResourceInstance, Instance, Relation, and the read-only Mapping and
// Projection views. Each object holds its own copy of one engine record.
#pragma once

#include "python/binding_object.h"
#include "graph/elements.h"
#include "graph/mapping.h"

namespace mq::py {

#define MQ_ELEMENT_CLASS(Record)                      \
  template <>                                         \
  struct BindingClass<Record> {                       \
    static const ClassDescription& description();    \
  };
MQ_ELEMENT_CLASS(mq::Entity)
MQ_ELEMENT_CLASS(mq::Role)
MQ_ELEMENT_CLASS(mq::Resource)
MQ_ELEMENT_CLASS(mq::Flow)
MQ_ELEMENT_CLASS(mq::ResourceInstance)
MQ_ELEMENT_CLASS(mq::Instance)
MQ_ELEMENT_CLASS(mq::Relation)
MQ_ELEMENT_CLASS(mq::Mapping)
MQ_ELEMENT_CLASS(mq::Projection)
#undef MQ_ELEMENT_CLASS

}  // namespace mq::py
