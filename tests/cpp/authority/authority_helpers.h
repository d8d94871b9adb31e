// Reading fixtures into engine records; a failure stops the test. It stops
// by throwing, which the framework reports as the failure of that one test;
// nothing is left to return, and aborting would end the whole binary.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "authority/environment.h"
#include "authority/resolver.h"
#include "fixtures.h"

namespace authority_test {

[[noreturn]] inline void stop_test(const std::string& why) {
  ADD_FAILURE() << why;
  throw std::runtime_error("fixture did not read");
}

inline mq::authority::AuthorityEnvironment build(const std::string& config_text) {
  auto c = mq::authority::AuthorityEnvironmentConfig::from_json(config_text);
  if (!c) stop_test(c.error().message() + "\n" + config_text);
  auto env = mq::authority::AuthorityEnvironment::create(std::move(*c));
  if (!env) stop_test(env.error().message());
  return std::move(*env);
}

inline mq::authority::AuthorityRequest read_request(const std::string& text) {
  auto r = mq::authority::AuthorityRequest::from_json(text);
  if (!r) stop_test(r.error().message() + "\n" + text);
  return std::move(*r);
}

inline std::vector<mq::authority::FactEnvelope> read_facts(const std::string& text) {
  auto r = mq::authority::FactEnvelope::list_from_json(text);
  if (!r) stop_test(r.error().message() + "\n" + text);
  return std::move(*r);
}

// Settings over `dims` whose unknown handling denies, but leaves an
// obligation not applicable.
inline mq::authority::ResolverSettings resolver_settings(std::vector<std::string> dims = {}, bool strict = false) {
  using mq::authority::FinalDecision;
  mq::authority::ResolverSettings s;
  s.profile.id = "p";
  s.profile.dimensions = std::move(dims);
  s.unknown_handling.permission.default_ = FinalDecision::Deny;
  s.unknown_handling.prohibition.default_ = FinalDecision::Deny;
  s.unknown_handling.obligation.default_ = FinalDecision::NotApplicable;
  s.unknown_handling.override_.default_ = FinalDecision::Deny;
  s.strict_mode = strict;
  return s;
}

}  // namespace authority_test
