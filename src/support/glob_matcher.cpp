/*
 * Compiles a glob into one of two automata and answers matches through whichever was built. A
 * one-word position automaton is used when GlobBits::build accepts the tokens; otherwise a step
 * automaton is built from the same tokens. Both `matches` and `bytes` dispatch on the variant, and
 * a default glob (monostate) matches nothing and reports zero bytes.
 */
#include "support/glob_matcher.h"

#include "support/search_work.h"

#include <optional>
#include <utility>

namespace mq::glob {

namespace {

// Steps and literal runs count in 28 bits; a registry reads at most 16 MiB.
constexpr size_t kMaxPatternBytes = size_t{1} << 26;

}  // namespace

Expected<CompiledGlob, GlobError> CompiledGlob::compile(std::string_view pattern, GlobOptions options) {
  TokenList tokens;
  if (auto read = read_tokens(pattern, tokens); !read) return mq::unexpected(std::move(read.error()));
  return compile(pattern, tokens, options);
}

Expected<CompiledGlob, GlobError> CompiledGlob::compile(std::string_view pattern, const TokenList& tokens,
                                                        GlobOptions options) {
  SearchWork::build();
  // Patterns of 2^26 bytes or more are refused before any automaton is built, so step fields and
  // literal runs fit their 28-bit counts.
  if (pattern.size() >= kMaxPatternBytes) return mq::unexpected(GlobError{GlobError::Kind::TooLong});
  CompiledGlob glob;
  if (std::optional<GlobBits> bits = GlobBits::build(tokens, options.literal_separator)) {
    glob.automaton_ = std::move(*bits);
  } else {
    // Reached when GlobBits::build returns no automaton, so the step automaton handles every other
    // well-formed pattern.
    glob.automaton_.emplace<GlobSteps>(pattern, tokens, options.literal_separator);
  }
  return glob;
}

bool CompiledGlob::matches(std::string_view pattern, std::string_view text, GlobScratch& scratch) const {
  if (const auto* bits = std::get_if<GlobBits>(&automaton_)) return bits->matches(text);
  if (const auto* steps = std::get_if<GlobSteps>(&automaton_)) return steps->matches(pattern, text, scratch);
  return false;
}

bool CompiledGlob::matches(std::string_view pattern, std::string_view text) const {
  // A fresh scratch grows its buffers on every call, so a caller matching many texts should keep
  // one and use the three-argument overload.
  GlobScratch scratch;
  return matches(pattern, text, scratch);
}

size_t CompiledGlob::bytes() const {
  if (const auto* bits = std::get_if<GlobBits>(&automaton_)) return bits->bytes();
  if (const auto* steps = std::get_if<GlobSteps>(&automaton_)) return steps->bytes();
  return 0;
}

}  // namespace mq::glob
