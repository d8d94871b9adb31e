// The generated source files that declare every attribute key as a string
// constant: Rust, Python and TypeScript.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "projection/otel/model.h"

namespace mq::projection::otel {

// Each line of `text` (split at LF) without a leading "# " or "#", written
// as the prefix, then a space and the rest when there is one.
std::string comment_banner(std::string_view text, std::string_view prefix);

// The first attribute of each id, groups and attributes in order, then
// ordered by id.
std::vector<SemconvAttribute> unique_attributes(const std::vector<AttributeGroup>& groups);

// Text that stays inside a line or block comment of the three languages:
// every line separator and control character but tab
// (projection::breaks_comment_line) and the text-direction controls (U+202A
// to U+202E, U+2066 to U+2069) become a space and, for a block comment, "*/"
// becomes "* /".
std::string constants_comment_text(std::string_view text, bool block_comment);

// "constants/attributes.rs", ".py" and ".ts" contents.
std::string rust_constants(const SemconvRegistry& registry, std::string_view banner, std::string_view model_ref);
std::string python_constants(const SemconvRegistry& registry, std::string_view banner, std::string_view model_ref);
std::string typescript_constants(const SemconvRegistry& registry, std::string_view banner,
                                 std::string_view model_ref);

}  // namespace mq::projection::otel
