// The typed literal of one entity-instance field value.
#pragma once

#include <string>

#include "graph/contract/contracts.h"
#include "support/json_value.h"

namespace mq::projection::kg {

// The datatype a field declaration gives its values.
std::string_view datatype_of(const FieldType& type);

// `value` (not null) as a Turtle typed literal, typed by `declared` when the
// contract declares the field, else by the value's JSON kind.
std::string instance_literal(const json::Value& value, const FieldDeclaration* declared);

}  // namespace mq::projection::kg
