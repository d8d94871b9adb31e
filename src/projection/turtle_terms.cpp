#include "projection/turtle_terms.h"

#include "support/unicode.h"

namespace mq::projection::kg {
namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void append_percent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

bool is_white_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

void append_local_name(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool kept = is_ascii_alnum(c) || c == '_' || c == '-' || c == '.';
    if (i == 0 && (c == '-' || c == '.')) kept = false;
    if (i + 1 == text.size() && c == '.') kept = false;
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      append_percent(out, c);
    }
  }
}

std::string percent_encode_local_name(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_local_name(out, text);
  return out;
}

void append_turtle_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
}

std::string turtle_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_turtle_escaped(out, text);
  return out;
}

std::string unescape_turtle_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == text.size()) {
      out.push_back('\\');
      break;
    }
    char next = text[++i];
    switch (next) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      default:
        out.push_back('\\');
        out.push_back(next);
    }
  }
  return out;
}

bool is_valid_rdf_term(std::string_view term) {
  size_t colons = 0;
  for (size_t i = 0; i < term.size();) {
    size_t len = 1;
    char32_t cp = unicode::decode_at(term, i, len);
    if (cp == ':') {
      ++colons;
    } else if (!(cp == '_' || cp == '-' || cp == '.' || cp == '%' || unicode::is_letter(cp) ||
                 unicode::is_number(cp))) {
      return false;
    }
    i += len;
  }
  if (colons > 1) return false;
  if (colons == 1 && (term.front() == ':' || term.back() == ':')) return false;
  return true;
}

Status check_decimal_text(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_white_space_byte(text[begin])) ++begin;
  while (end > begin && is_white_space_byte(text[end - 1])) --end;
  std::string_view t = text.substr(begin, end - begin);
  for (char c : t) {
    if (c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '\\') {
      return unexpected(std::string("Decimal contains invalid characters"));
    }
  }
  if (t.empty()) return unexpected(std::string("Decimal is empty"));
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') ++i;
  auto digits = [&]() {
    size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  bool ok = digits();
  if (ok && i < t.size() && t[i] == '.') {
    ++i;
    ok = digits();
  }
  if (!ok || i != t.size()) return unexpected(std::string("Invalid decimal format"));
  return {};
}

}  // namespace mq::projection::kg
