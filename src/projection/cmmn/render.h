// The CMMN 1.1 XML text written from a case model.
#pragma once

#include <string>
#include <string_view>

#include "projection/cmmn/model.h"

namespace mq::projection::cmmn {

// The whole "model.cmmn" text, banner included.
std::string write_cmmn(const CaseModel& model, std::string_view model_ref, std::string_view created_at);

}  // namespace mq::projection::cmmn
