// Expansion and evaluation walk And/Or/Not chains without recursion, but a
// binder (quantifier, grouping, aggregation) inside another binder is
// expanded by a nested call. This guard bounds that nesting so that a
// hand-built tree of thousands of nested binders fails with a message
// instead of exhausting the native stack. Policy JSON cannot nest anywhere
// near the bound (its reader stops at 128 levels).
#pragma once

#include <string>

#include "policy/policy_error.h"

namespace mq {

class NestingGuard {
 public:
  static constexpr int kMaxNesting = 256;

  NestingGuard() : ok_(++depth() <= kMaxNesting) {}
  ~NestingGuard() { --depth(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

  explicit operator bool() const { return ok_; }
  static PolicyError error() {
    return PolicyError{.kind = PolicyError::Kind::NestingTooDeep, .value = std::to_string(kMaxNesting)};
  }

 private:
  static int& depth() {
    thread_local int d = 0;
    return d;
  }
  bool ok_;
};

}  // namespace mq
