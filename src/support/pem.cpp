/*
 * Encodes DER bytes as one PEM block, and decodes a text that holds exactly one, reporting each
 * way it fails as a PemError kind. Decoding finds the BEGIN line after leading white space and
 * takes the label up to the next dashes. It then looks for the matching END line at a line start,
 * strips all white space from the body and hands the rest to base64_decode.
 */
#include "support/pem.h"

#include <openssl/crypto.h>

#include "support/base64.h"

namespace mq {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool all_space(std::string_view s) {
  for (char c : s)
    if (!is_space(c)) return false;
  return true;
}

// Position of `needle` at the start of a line of `text`, from `from` on.
size_t find_at_line_start(std::string_view text, std::string_view needle, size_t from) {
  for (size_t pos = text.find(needle, from); pos != std::string_view::npos;
       pos = text.find(needle, pos + 1)) {
    // A match in the middle of a line is skipped, and the search resumes one byte on.
    if (pos == 0 || text[pos - 1] == '\n') return pos;
  }
  return std::string_view::npos;
}

}  // namespace

std::string pem_encode(std::string_view label, std::string_view der) {
  std::string body = base64_encode(der);
  std::string out;
  // Room for the Base64 body, one newline per 64-character line, the label twice and the fixed
  // BEGIN and END text.
  out.reserve(body.size() + body.size() / 64 + 2 * label.size() + 40);
  out.append(kBegin).append(label).append(kDashes).push_back('\n');
  for (size_t i = 0; i < body.size(); i += 64) {
    // When fewer than 64 characters remain, append takes only those, so the last line may be
    // short.
    out.append(body, i, 64).push_back('\n');
  }
  out.append(kEnd).append(label).append(kDashes).push_back('\n');
  return out;
}

std::string PemError::message() const {
  switch (kind) {
    case Kind::NoBegin: return "no PEM BEGIN line found";
    case Kind::TextBeforeBegin: return "text before the PEM BEGIN line";
    case Kind::MalformedBegin: return "malformed PEM BEGIN line";
    case Kind::NoEnd: return "no PEM END line for label '" + label + "'";
    case Kind::TextAfterEnd: return "text after the PEM END line";
    case Kind::Content: return "invalid PEM Base64 content: " + content.message();
  }
  return {};
}

Expected<PemDocument, PemError> pem_decode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && is_space(text[begin])) ++begin;
  if (!text.substr(begin).starts_with(kBegin)) {
    // With no BEGIN line at any line start the error is NoBegin; a BEGIN line further on means
    // other text precedes it.
    if (find_at_line_start(text, kBegin, 0) == std::string_view::npos)
      return unexpected(PemError{PemError::Kind::NoBegin});
    return unexpected(PemError{PemError::Kind::TextBeforeBegin});
  }
  size_t label_start = begin + kBegin.size();
  size_t label_end = text.find(kDashes, label_start);
  size_t line_end = text.find('\n', label_start);
  // The closing dashes must come before the BEGIN line ends; a text with no newline at all still
  // passes as long as it has dashes.
  if (label_end == std::string_view::npos || (line_end != std::string_view::npos && label_end > line_end)) {
    return unexpected(PemError{PemError::Kind::MalformedBegin});
  }
  PemDocument doc;
  doc.label = std::string(text.substr(label_start, label_end - label_start));
  size_t body_start = label_end + kDashes.size();
  // Only trailing spaces may follow the BEGIN line's closing dashes.
  while (body_start < text.size() && text[body_start] != '\n') {
    if (!is_space(text[body_start])) return unexpected(PemError{PemError::Kind::MalformedBegin});
    ++body_start;
  }

  std::string footer = std::string(kEnd) + doc.label + std::string(kDashes);
  // The END line must start a line and carry the same label, so an END line with a different label
  // does not close the block.
  size_t end = find_at_line_start(text, footer, body_start);
  if (end == std::string_view::npos) {
    return unexpected(PemError{PemError::Kind::NoEnd, std::move(doc.label)});
  }
  // A second block (a key appended in a rotation) must not be ignored.
  if (!all_space(text.substr(end + footer.size()))) return unexpected(PemError{PemError::Kind::TextAfterEnd});
  std::string body;
  body.reserve(end - body_start);
  for (size_t i = body_start; i < end; ++i) {
    if (!is_space(text[i])) body.push_back(text[i]);
  }
  auto der = base64_decode(body);
  // The body may be a private key's Base64.
  OPENSSL_cleanse(body.data(), body.size());
  // A Base64 failure keeps the decoder's own error, so message() can quote it.
  if (!der) return unexpected(PemError{PemError::Kind::Content, {}, der.error()});
  doc.der = std::move(*der);
  return doc;
}

}  // namespace mq
