// The model and policy types that the syntax tree holds as they are: the
// policy expression, the policy kind and modality, durations, and the metric
// severity, target format, mapping rule and projection override shared with
// the graph.
#pragma once

#include "support/duration.h"
#include "graph/mapping.h"
#include "graph/metric.h"
#include "policy/expression.h"
#include "policy/policy_enums.h"
