// Path helpers of the registry: the display form shown in messages and
// results, the refusal of paths that the file system would cut short, and
// the relative text of a path below the registry's root.
#pragma once

#include "registry/registry_error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace mq::registry {

// The path's bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);
std::string display_text(std::string_view bytes);
// The display form in single quotes.
std::string quoted_path(const std::filesystem::path& path);

// A path argument holding NUL would be cut there by every system call, so
// another file would be read or matched: such a path is refused.
std::optional<RegistryError> refuse_nul(std::string_view path);

// "IO error: <what> '<path>': <system message>".
RegistryError io_failure(std::string_view what, const std::filesystem::path& path, std::error_code ec);

// The canonical form of an absolute path when there is one; otherwise the
// longest existing prefix resolved with the rest normalised lexically;
// otherwise (a link loop, say) the whole path normalised lexically.
std::filesystem::path resolved_path(const std::filesystem::path& absolute);

// The components of `path` below `root` (both absolute and normalised),
// joined by "/" in display form; nothing when `path` is not below `root`,
// compared component by component. `root` itself gives "".
std::optional<std::string> text_below(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace mq::registry
