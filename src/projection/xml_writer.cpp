/*
 * Builds indented XML text and escapes model text for it. Both escapers use forbidden_at to find
 * characters XML 1.0 cannot hold and replace them with U+FFFD. XmlWriter appends tags to one
 * string, indenting by a depth that open raises and close lowers.
 */
#include "projection/xml_writer.h"

namespace mq::projection {
namespace {

// The UTF-8 encoding of U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes of a forbidden character starting at `i`, or 0.
size_t forbidden_at(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
  // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF, and all three bytes are
  // replaced together; a sequence cut short at the end of the text is copied as it is.
  if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF) {
    auto last = static_cast<unsigned char>(s[i + 2]);
    if (last == 0xBE || last == 0xBF) return 3;
  }
  return 0;
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // A forbidden sequence advances i by its own length and skips the shared increment below.
        if (size_t n = forbidden_at(text, i)) {
          out += kReplacement;
          i += n;
          continue;
        }
        out.push_back(c);
    }
    ++i;
  }
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

// One pass gives what repeating the "--" replacement until none is left
// gives: a hyphen that follows a hyphen gets a space in front.
std::string xml_comment_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = forbidden_at(text, i)) {
      out += kReplacement;
      i += n;
      continue;
    }
    // The test looks at the output rather than the input, so a U+FFFD just written breaks a run of
    // hyphens.
    if (text[i] == '-' && !out.empty() && out.back() == '-') out.push_back(' ');
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

XmlWriter::XmlWriter() : text_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {}

// Two spaces per level of depth.
void XmlWriter::indent() { text_.append(depth_ * 2, ' '); }

void XmlWriter::attributes(const XmlAttribute* first, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    text_.push_back(' ');
    // Attribute names are written as given; only the values are escaped.
    text_ += first[i].first;
    text_ += "=\"";
    append_xml_escaped(text_, first[i].second);
    text_.push_back('"');
  }
}

void XmlWriter::start_tag(std::string_view name, const XmlAttribute* first, size_t count) {
  indent();
  text_.push_back('<');
  text_ += name;
  attributes(first, count);
}

void XmlWriter::open(std::string_view name, XmlAttributes attributes) {
  start_tag(name, attributes.begin(), attributes.size());
  text_ += ">\n";
  // Depth rises after the tag is written, so children indent one level deeper.
  ++depth_;
}

void XmlWriter::open(std::string_view name, const std::vector<XmlAttribute>& attributes) {
  start_tag(name, attributes.data(), attributes.size());
  text_ += ">\n";
  ++depth_;
}

// An unmatched close stays at column 0 rather than wrapping the depth.
void XmlWriter::close(std::string_view name) {
  if (depth_ > 0) --depth_;
  // Depth drops before indenting, so the closing tag lines up with its opening tag.
  indent();
  text_ += "</";
  text_ += name;
  text_ += ">\n";
}

void XmlWriter::empty(std::string_view name, XmlAttributes attributes) {
  start_tag(name, attributes.begin(), attributes.size());
  // A self-closing tag leaves depth unchanged.
  text_ += "/>\n";
}

void XmlWriter::empty(std::string_view name, const std::vector<XmlAttribute>& attributes) {
  start_tag(name, attributes.data(), attributes.size());
  text_ += "/>\n";
}

void XmlWriter::text_element(std::string_view name, XmlAttributes attributes, std::string_view text) {
  start_tag(name, attributes.begin(), attributes.size());
  // The text stays on the tag's line, and depth does not change.
  text_.push_back('>');
  append_xml_escaped(text_, text);
  text_ += "</";
  text_ += name;
  text_ += ">\n";
}

void XmlWriter::text_element(std::string_view name, std::string_view text) { text_element(name, {}, text); }

}  // namespace mq::projection
