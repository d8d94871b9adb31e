/*
 * Holds a source's allowed paths in a SortedTexts index and admits a fact path in one
 * left-to-right walk over its dots.
 */
#include "authority/allowed_paths.h"

namespace mq::authority {

AllowedPaths::AllowedPaths(const std::vector<std::string>& paths)
    : paths_(std::vector<std::string_view>(paths.begin(), paths.end())) {}

bool AllowedPaths::admits(std::string_view path) const {
  SortedTexts::Prefix held = paths_.prefix_of(path);
  // For "a.b" against allowed "a.": at the dot, the cut "a" matches nothing, then the cut "a."
  // does.
  for (size_t i = path.find('.'); i != std::string_view::npos; i = path.find('.', i + 1)) {
    // Continued after this dot, then ending with it.
    if (!held.extend(i)) return false;
    if (held.exact() != SortedTexts::kNone) return true;
    if (!held.extend(i + 1)) return false;
    if (held.exact() != SortedTexts::kNone) return true;
  }
  return held.extend(path.size()) && held.exact() != SortedTexts::kNone;  // equal
}

}  // namespace mq::authority
