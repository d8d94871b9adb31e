/*
 * Checks patterns when the registry loads and holds them compiled for matching. check_pattern_set
 * turns each pattern into a regex and has each one, then all of them together, checked by
 * regex_refusal and regex_set_refusal. PatternSet keeps the texts and one Compiled per text at the
 * same index. A match tries the patterns in order and runs the literal test before the automaton.
 */
#include "registry/pattern_set.h"

#include "registry/regex_check.h"
#include "support/glob.h"

namespace mq::registry {

Expected<void, PatternSetFailure> check_pattern_set(const std::vector<std::string>& patterns) {
  std::vector<std::string> regexes;
  for (const std::string& pattern : patterns) {
    auto regex = glob::to_regex(pattern);
    // Only the first failing pattern is reported, and the patterns after it are not converted.
    if (!regex) return mq::unexpected(PatternSetFailure{pattern, regex.error().message()});
    if (auto refused = regex_refusal(*regex)) return mq::unexpected(PatternSetFailure{pattern, std::move(*refused)});
    regexes.push_back(std::move(*regex));
  }
  if (auto refused = regex_set_refusal(regexes)) {
    std::string joined;
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (i) joined += ",";
      joined += patterns[i];
    }
    return mq::unexpected(PatternSetFailure{std::move(joined), std::move(*refused)});
  }
  return {};
}

PatternSet::PatternSet(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  compiled_.reserve(patterns_.size());
  // One token list is reused for every pattern.
  glob::TokenList tokens;
  for (const std::string& pattern : patterns_) {
    // The entry is added before the token read, so a malformed pattern still holds its slot and
    // compiled_[i] stays paired with patterns_[i].
    Compiled& compiled = compiled_.emplace_back();
    if (!glob::read_tokens(pattern, tokens)) continue;  // matches nothing
    compiled.required = glob::required_literals(pattern, tokens);
    if (auto glob = glob::CompiledGlob::compile(pattern, tokens)) compiled.glob = std::move(*glob);
  }
}

bool PatternSet::matches(std::string_view relative_path, glob::GlobScratch& scratch) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const Compiled& compiled = compiled_[i];
    // The automaton runs only when the path holds the pattern's required literals.
    if (glob::holds_required_literals(patterns_[i], compiled.required, relative_path) &&
        compiled.glob.matches(patterns_[i], relative_path, scratch))
      return true;
  }
  return false;
}

bool PatternSet::matches(std::string_view relative_path) const {
  glob::GlobScratch scratch;
  return matches(relative_path, scratch);
}

size_t PatternSet::compiled_bytes() const {
  // Counts the reserved capacity, not just the entries in use.
  size_t bytes = compiled_.capacity() * sizeof(Compiled);
  for (const Compiled& compiled : compiled_) bytes += compiled.glob.bytes();
  return bytes;
}

}  // namespace mq::registry
