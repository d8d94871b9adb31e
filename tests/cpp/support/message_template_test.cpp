#include "support/message_template.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(MessageTemplate, HolesTakeTheirFieldsAndNothingElseIsRead) {
  const std::string s = "S", t = "{t}", v = "", d = "D{s}";
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"{s} and {t}", "S and {t}"},       // a field's braces are copied, never read as a hole
      {"[{v}]", "[]"},                     // an empty field
      {"{d}{s}", "D{s}S"},
      {"{x} {s", "{x} {s"},                // no such hole; a hole cut short
      {"{", "{"},
      {"plain", "plain"},
      {"", ""},
      {"{ns}:{n}", "N:{n}"},               // a longer name beside a shorter one
      {"{s}}", "S}"},
  };
  for (const auto& c : cases) {
    std::string out = "> ";
    fill_message(out, c.text, {{"s", s}, {"t", t}, {"v", v}, {"d", d}, {"ns", "N"}});
    EXPECT_EQ(out, "> " + std::string(c.expected)) << c.text;
  }
}

}  // namespace
}  // namespace mq
