// Reading fixtures into engine records; a failure stops the test.
#pragma once

#include <gtest/gtest.h>

#include "authority/environment.h"
#include "fixtures.h"

namespace authority_test {

inline mq::authority::AuthorityEnvironment build(const std::string& config_text) {
  auto c = mq::authority::AuthorityEnvironmentConfig::from_json(config_text);
  if (!c) {
    ADD_FAILURE() << c.error().message() << "\n" << config_text;
    std::abort();
  }
  auto env = mq::authority::AuthorityEnvironment::create(std::move(*c));
  if (!env) {
    ADD_FAILURE() << env.error().message();
    std::abort();
  }
  return std::move(*env);
}

inline mq::authority::AuthorityRequest read_request(const std::string& text) {
  auto r = mq::authority::AuthorityRequest::from_json(text);
  if (!r) {
    ADD_FAILURE() << r.error().message() << "\n" << text;
    std::abort();
  }
  return std::move(*r);
}

inline std::vector<mq::authority::FactEnvelope> read_facts(const std::string& text) {
  auto r = mq::authority::FactEnvelope::list_from_json(text);
  if (!r) {
    ADD_FAILURE() << r.error().message() << "\n" << text;
    std::abort();
  }
  return std::move(*r);
}

}  // namespace authority_test
