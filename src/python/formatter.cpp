/*
 * Exposes the source formatter as two module functions. format_source fills a FormatConfig from
 * optional arguments and fixed settings and returns the formatted text. check_format builds a
 * config the same way, with comments and import sorting always on, and asks whether the source is
 * already in that form. Both turn a formatter error into a ValueError whose prefix separates parse
 * errors from every other kind.
 */
#include "python/formatter.h"

#include "python/entries.h"
#include "python/error_prefixes.h"
#include "formatter/source_formatter.h"

namespace mq::py {

namespace {

using formatter::FormatConfig;
using formatter::FormatError;

Failure format_failure(const FormatError& e) {
  // Only Parse errors get the parse prefix; every other kind is labelled internal, yet both kinds
  // are raised as ValueError.
  const ErrorPrefix prefix = e.kind == FormatError::Kind::Parse ? ErrorPrefix::Parse : ErrorPrefix::Internal;
  return Failure::value(prefixed(prefix, e.message()));
}

Result<std::string> format_source(std::string_view source, Omittable<uint64_t> indent_width,
                                  Omittable<bool> use_tabs, Omittable<bool> preserve_comments,
                                  Omittable<bool> sort_imports) {
  FormatConfig config;
  // Omitted arguments fall back to 4-space indents, spaces rather than tabs, comments kept and
  // imports sorted.
  config.indent_width = indent_width.value_or(4);
  // Line width and the final newline are fixed and cannot be set from Python.
  config.max_width = 100;
  config.use_tabs = use_tabs.value_or(false);
  config.final_newline = true;
  config.preserve_comments = preserve_comments.value_or(true);
  config.sort_imports = sort_imports.value_or(true);
  auto formatted = formatter::SourceFormatter::format(source, config);
  if (!formatted) return mq::unexpected(format_failure(formatted.error()));
  return std::move(*formatted);
}

Result<bool> check_format(std::string_view source, Omittable<uint64_t> indent_width, Omittable<bool> use_tabs) {
  FormatConfig config;
  config.indent_width = indent_width.value_or(4);
  config.max_width = 100;
  config.use_tabs = use_tabs.value_or(false);
  config.final_newline = true;
  // These match format_source's defaults, so check_format agrees with format_source when both get
  // the same indent_width and use_tabs and the other options are left out.
  config.preserve_comments = true;
  config.sort_imports = true;
  auto same = formatter::is_formatted(source, config);
  if (!same) return mq::unexpected(format_failure(same.error()));
  return *same;
}

// Only source is required; the other four parameters may be omitted, which the body receives as
// empty Omittable values.
constexpr CallableDescription kFormatSource{
    nullptr, "format_source", {"source", "indent_width", "use_tabs", "preserve_comments", "sort_imports"}, 1};
constexpr CallableDescription kCheckFormat{nullptr, "check_format", {"source", "indent_width", "use_tabs"}, 1};

// Each function sits in its own one-entry table ending in the null marker, and the accessors below
// hand out that table.
PyMethodDef format_source_def[] = {
    module_function<kFormatSource, &format_source>(
        "format_source(source, indent_width=4, use_tabs=False, preserve_comments=True, sort_imports=True)\n--\n\n"
        "Format QEL-DSL source code.\n"
        "\n"
        "Args:\n"
        "    source: The QEL-DSL source code to format\n"
        "    indent_width: Number of spaces per indent level (default: 4)\n"
        "    use_tabs: Use tabs instead of spaces for indentation (default: false)\n"
        "    preserve_comments: Preserve comments in output (default: true)\n"
        "    sort_imports: Sort imports alphabetically (default: true)\n"
        "\n"
        "Returns:\n"
        "    The formatted source code\n"
        "\n"
        "Raises:\n"
        "    ValueError: If the source code cannot be parsed\n"
        "\n"
        "Example:\n"
        "    >>> from marrowquill import format_source\n"
        "    >>> formatted = format_source('Entity   \"Foo\"  in    bar')\n"
        "    >>> print(formatted)\n"
        "    Entity \"Foo\" in bar"),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef check_format_def[] = {
    module_function<kCheckFormat, &check_format>(
        "check_format(source, indent_width=4, use_tabs=False)\n--\n\n"
        "Check if QEL-DSL source code is already formatted.\n"
        "\n"
        "Args:\n"
        "    source: The QEL-DSL source code to check\n"
        "    indent_width: Number of spaces per indent level (default: 4)\n"
        "    use_tabs: Use tabs instead of spaces for indentation (default: false)\n"
        "\n"
        "Returns:\n"
        "    True if the source is already formatted, False otherwise\n"
        "\n"
        "Raises:\n"
        "    ValueError: If the source code cannot be parsed\n"
        "\n"
        "Example:\n"
        "    >>> from marrowquill import check_format\n"
        "    >>> check_format('Entity \"Foo\" in bar\\\\n')\n"
        "    True\n"
        "    >>> check_format('Entity   \"Foo\"  in    bar')\n"
        "    False"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Both return the first entry of a namespace-scope array, which lives for the whole process.
PyMethodDef* format_source_function() { return format_source_def; }
PyMethodDef* check_format_function() { return check_format_def; }

}  // namespace mq::py
