/*
 * Asks RE2 whether pattern regexes compile, one at a time and as one set anchored at both ends,
 * and returns RE2's message or nothing. Input shorter than kNeverRefusedBytes, alone or in total,
 * is accepted without compiling.
 */
#include "registry/regex_check.h"

#include "support/search_work.h"

#include <re2/re2.h>
#include <re2/set.h>

namespace mq::registry {

namespace {

RE2::Options regex_options() {
  RE2::Options options;
  options.set_log_errors(false);
  // Lets "." also match a newline.
  options.set_dot_nl(true);
  return options;
}

}  // namespace

std::optional<std::string> regex_refusal(const std::string& regex) {
  if (regex.size() < kNeverRefusedBytes) return std::nullopt;
  SearchWork::build();
  const RE2 compiled(regex, regex_options());
  if (compiled.ok()) return std::nullopt;
  return compiled.error();
}

std::optional<std::string> regex_set_refusal(const std::vector<std::string>& regexes) {
  size_t bytes = 0;
  for (const std::string& regex : regexes) bytes += regex.size();
  if (bytes < kNeverRefusedBytes) return std::nullopt;
  SearchWork::build();
  // ANCHOR_BOTH requires each regex to match the whole text.
  RE2::Set all(regex_options(), RE2::ANCHOR_BOTH);
  for (const std::string& regex : regexes) {
    std::string error;
    if (all.Add(regex, &error) < 0) return error;
  }
  // The set can fail to compile even when every regex compiles on its own.
  if (!all.Compile()) return std::string("the patterns together are too large to compile");
  return std::nullopt;
}

}  // namespace mq::registry
