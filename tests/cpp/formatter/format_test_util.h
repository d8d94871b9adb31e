/*
 * Shared helpers for the formatter tests. formatted runs SourceFormatter::format and, on error,
 * records a non-fatal failure with the message and source, then returns an empty string so the
 * caller's comparison fails too; repository_root climbs four levels from this header's path.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "formatter/source_formatter.h"

namespace mq::formatter::testing {

// The formatted text, or a failure naming the error.
inline std::string formatted(std::string_view source, FormatConfig config = {}) {
  auto r = SourceFormatter::format(source, config);
  EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().message()) << "\nsource:\n" << source;
  return r ? *r : std::string();
}

inline std::filesystem::path repository_root() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

}  // namespace mq::formatter::testing
