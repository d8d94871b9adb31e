/*
 * Tests the PEM armour that wraps Base64 text between BEGIN and END lines carrying a label.
 * Encoding is checked on its exact text and its line wrapping, and decoding is checked against the
 * encoder's own output. Decoding must accept exactly one block with only blank space around it,
 * and each malformed text must give one fixed error message.
 */
#include "support/pem.h"

#include <gtest/gtest.h>

#include <string>

namespace mq {
namespace {

// A three-byte input gives one four-character Base64 line, as the expected text shows; the label
// appears in both armour lines, and every line ends in a newline, including the last.
TEST(Pem, EncodesWithWrappedLines) {
  EXPECT_EQ(pem_encode("PUBLIC KEY", "foo"),
            "-----BEGIN PUBLIC KEY-----\nZm9v\n-----END PUBLIC KEY-----\n");
  // 100 bytes encode to ceil(100 / 3) * 4 = 136 Base64 characters, which is more than one line can
  // hold.
  std::string der(100, '\x01');
  std::string pem = pem_encode("PRIVATE KEY", der);
  // 136 Base64 characters: lines of 64, 64 and 8.
  auto first_nl = pem.find('\n');
  // The first newline ends the BEGIN line, so the gap between it and the second newline, minus the
  // newline itself, is the length of the first body line.
  auto second_nl = pem.find('\n', first_nl + 1);
  EXPECT_EQ(second_nl - first_nl - 1, 64u);
  // Decoding the wrapped text back to the same label and bytes shows that the line breaks are
  // dropped before the Base64 decoding.
  auto doc = pem_decode(pem);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->label, "PRIVATE KEY");
  EXPECT_EQ(doc->der, der);
}

// Accepted: CRLF or LF endings, a body split over several lines, an END line with no final
// newline, and spaces, tabs or empty lines before BEGIN and after either armour line.
TEST(Pem, DecodesOneBlockWithWhiteSpaceAround) {
  const char* texts[] = {
      "-----BEGIN X-----\r\nZm9v\r\nYmFy\r\n-----END X-----\r\n",
      "-----BEGIN X-----\nZm9vYmFy\n-----END X-----",
      "\t -----BEGIN X-----\nZm9vYmFy\n-----END X-----",
      "  \n\t\r\n-----BEGIN X-----  \nZm9v\nYmFy\n-----END X-----  \n\n \t\n",
  };
  for (const char* t : texts) {
    auto doc = pem_decode(t);
    ASSERT_TRUE(doc) << t << ": " << doc.error().message();
    EXPECT_EQ(doc->label, "X");
    EXPECT_EQ(doc->der, "foobar");
  }
}

// Which check fires decides the message. Text glued onto the front of BEGIN counts as no BEGIN
// line, while a whole line before a proper BEGIN line is text before it. A second block counts as
// trailing text. Base64 errors are prefixed, and their offset counts from the start of the body,
// so the '*' after "Zm9v" is at 4.
TEST(Pem, Failures) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "no PEM BEGIN line found"},
      {"Zm9v", "no PEM BEGIN line found"},
      {"x-----BEGIN X-----\nZm9v\n-----END X-----\n", "no PEM BEGIN line found"},
      {"-----BEGIN X\nZm9v\n-----END X-----\n", "malformed PEM BEGIN line"},
      {"-----BEGIN X-----junk\nZm9v\n-----END X-----\n", "malformed PEM BEGIN line"},
      {"-----BEGIN X-----\nZm9v\n-----END Y-----\n", "no PEM END line for label 'X'"},
      {"-----BEGIN X-----\nZm9v\n", "no PEM END line for label 'X'"},
      {"comment line\n-----BEGIN X-----\nZm9vYmFy\n-----END X-----", "text before the PEM BEGIN line"},
      {"-----BEGIN X-----\nZm9v\n-----END X-----\ntrailing text\n", "text after the PEM END line"},
      {"-----BEGIN X-----\nZm9v\n-----END X-----\n-----BEGIN X-----\nYmFy\n-----END X-----\n",
       "text after the PEM END line"},
      {"-----BEGIN X-----\nZm9v\n-----END X-----x", "text after the PEM END line"},
      {"-----BEGIN X-----\nZm8\n-----END X-----\n",
       "invalid PEM Base64 content: invalid length 3: expected a multiple of 4 characters"},
      {"-----BEGIN X-----\nZm9v*A==\n-----END X-----\n",
       "invalid PEM Base64 content: invalid symbol '*' at offset 4"},
  };
  for (const auto& c : cases) {
    auto doc = pem_decode(c.text);
    // ASSERT_FALSE stops this case before error() is read from a result that holds a value.
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace mq
