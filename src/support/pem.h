// PEM armour (RFC 7468): a label and Base64 content between
// "-----BEGIN label-----" and "-----END label-----" lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/base64.h"
#include "support/expected.h"

namespace mq {

struct PemDocument {
  std::string label;
  std::string der;  // the decoded content bytes
};

// Why a text is not one PEM block.
struct PemError {
  enum class Kind : uint8_t {
    NoBegin,
    TextBeforeBegin,
    MalformedBegin,
    NoEnd,  // label: the BEGIN line's
    TextAfterEnd,
    Content,  // content: the Base64 failure
  };
  Kind kind = Kind::NoBegin;
  std::string label;
  Base64Error content;

  std::string message() const;
};

// Lines of 64 Base64 characters, "\n" line ends, a final newline.
std::string pem_encode(std::string_view label, std::string_view der);
// Reads the one PEM block of `text`: only white space may come before the
// BEGIN line and after the END line. The body may use "\n" or "\r\n" line
// ends and must be strict padded Base64 once line breaks are removed.
Expected<PemDocument, PemError> pem_decode(std::string_view text);

}  // namespace mq
