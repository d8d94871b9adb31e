// A member of a JSON value, read the way a test should read it: a missing
// member (or a value that is not an object) fails the running test and reads
// as null, so the checks after it fail one by one instead of reading through
// a null pointer and ending the whole test binary. (An `as_*` reader called
// on that null throws, which the framework reports as a failure of the one
// test too.)
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "support/json_value.h"
#include "support/json_write.h"

namespace mq::test {

inline const json::Value& json_member(const json::Value& v, std::string_view key) {
  if (const json::Value* m = v.find(key)) return *m;
  ADD_FAILURE() << "no member \"" << key << "\" in " << json::to_compact(v);
  static const json::Value none;
  return none;
}

}  // namespace mq::test
