// The registry file in the semantic-conventions YAML layout.
#pragma once

#include <string>
#include <string_view>

#include "projection/otel/model.h"

namespace mq::projection::otel {

// A YAML double-quoted scalar: tab, LF, CR, '"' and '\' as \t \n \r \" \\;
// the other C0 controls, DEL and the C1 controls as \xNN, NEL, U+2028 and
// U+2029 (line breaks to YAML 1.1 readers) as \N \L \P, U+FFFE and U+FFFF as
// \uFFFE and \uFFFF; everything else unchanged.
std::string yaml_quote(std::string_view text);

// The banner, "groups:", the attribute groups, then the span groups.
std::string registry_yaml(const SemconvRegistry& registry, std::string_view banner);

}  // namespace mq::projection::otel
