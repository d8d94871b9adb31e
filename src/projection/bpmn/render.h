// The BPMN 2.0 XML text written from a process model.
#pragma once

#include <string>

#include "projection/bpmn/model.h"

namespace mq::projection::bpmn {

// The whole "model.bpmn" text, banner included.
std::string write_bpmn(const ProcessModel& model);

}  // namespace mq::projection::bpmn
