// The ArchiMate Model Exchange File text written from an ArchiMate model.
#pragma once

#include <string>
#include <string_view>

#include "projection/archimate/model.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::archimate {

// References and kinds of relationships and view nodes agree with the
// elements; the first disagreement's message otherwise.
ExportStatus check_archimate_model(const ArchimateModel& model);

// The whole "model.xml" text, banner included.
std::string write_archimate(const ArchimateModel& model, std::string_view model_ref, std::string_view created_at);

}  // namespace mq::projection::archimate
