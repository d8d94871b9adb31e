/*
 * Renders the registry as YAML text. yaml_quote makes each string a double-quoted scalar:
 * printable ASCII is copied byte by byte, and everything else is decoded to a code point that is
 * then escaped or re-encoded. registry_yaml writes the banner, then each attribute group with its
 * attributes, then each span group with its refs.
 */
#include "projection/otel/render.h"

#include "support/unicode.h"

namespace mq::projection::otel {
namespace {

void append_hex_escape(std::string& out, char prefix, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('\\');
  out.push_back(prefix);
  // Emits the hex digits most significant first. Example: value 0x1B with 2 digits uses shifts 4
  // and 0 and writes "\x1B".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xf]);
}

}  // namespace

std::string yaml_quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // Quote and backslash are left out of the fast path because they need escapes.
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    size_t len = 0;
    // decode_at reports through len how many bytes the code point took. pos advances before the
    // switch, so each continue moves on to the next character.
    const char32_t cp = unicode::decode_at(text, pos, len);
    pos += len;
    switch (cp) {
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      case 0xFFFE:
      case 0xFFFF: append_hex_escape(out, 'u', cp, 4); continue;
      default: break;
    }
    // C0 controls, DEL and C1 controls all fit in two hex digits.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      append_hex_escape(out, 'x', cp, 2);
    } else {
      unicode::append_utf8(out, cp);
    }
  }
  out.push_back('"');
  return out;
}

std::string registry_yaml(const SemconvRegistry& registry, std::string_view banner) {
  std::string out(banner);
  out += "groups:\n";
  for (const AttributeGroup& g : registry.groups) {
    out += "  - id: " + yaml_quote(g.id) + "\n";
    out += "    type: attribute_group\n";
    out += "    brief: " + yaml_quote(g.brief) + "\n";
    out += "    attributes:\n";
    for (const SemconvAttribute& a : g.attributes) {
      out += "      - id: " + yaml_quote(a.id) + "\n";
      // The type and span-kind words are fixed lower-case words, so they are written unquoted.
      out.append("        type: ").append(attribute_type_word(a.type)).append("\n");
      out += "        stability: development\n";
      out += "        brief: " + yaml_quote(a.brief) + "\n";
    }
  }
  for (const SpanGroup& s : registry.spans) {
    out += "  - id: " + yaml_quote(s.id) + "\n";
    out += "    type: span\n";
    out.append("    span_kind: ").append(span_kind_word(s.span_kind)).append("\n");
    out += "    brief: " + yaml_quote(s.brief) + "\n";
    out += "    attributes:\n";
    for (const std::string& ref : s.refs) out += "      - ref: " + yaml_quote(ref) + "\n";
  }
  return out;
}

}  // namespace mq::projection::otel
