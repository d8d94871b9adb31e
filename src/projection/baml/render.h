// The text of the five files of a BAML project, from its capability.
#pragma once

#include <string>
#include <string_view>

#include "projection/artifact_files.h"
#include "projection/baml/capability.h"
#include "support/expected.h"

namespace mq::projection::baml {

// Backslashes doubled, then double quotes escaped and control characters
// other than tab and line breaks written as \x escapes, in double quotes; a
// backslash that ends the text is written \x5c.
std::string baml_string_literal(std::string_view text);

// The three banner lines of every .baml file and one empty line.
std::string baml_file_header(const BamlCapability& capability, std::string_view description);

std::string render_baml_class(const BamlClass& c);
std::string render_baml_enum(const BamlEnum& e);

// A line of the prompt's raw string, written so that it renders to itself as
// a template and cannot end the raw string: "{{", "{%", "{#" and "\"#" are
// written as template expressions that produce them.
std::string baml_prompt_line(std::string_view line);

std::string render_baml_domain(const BamlCapability& capability);
std::string render_baml_functions(const BamlCapability& capability);
std::string render_baml_tests(const BamlCapability& capability);
std::string render_baml_clients(const BamlCapability& capability);
std::string render_baml_readme(const BamlCapability& capability);

// The five files in their write order.
ArtifactFiles baml_project_files(const BamlCapability& capability);

}  // namespace mq::projection::baml
