// Segments of OpenTelemetry attribute ids and the constant names of the
// generated source files.
#pragma once

#include <string>
#include <string_view>

namespace mq::projection::otel {

// ASCII letters lower-cased, ASCII digits kept, every other character "_";
// "_" when empty, "_" in front of a leading digit.
std::string otel_segment(std::string_view text);

// The same with letters upper-cased.
std::string constant_name(std::string_view text);

}  // namespace mq::projection::otel
