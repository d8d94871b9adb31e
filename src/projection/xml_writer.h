// An indented XML text builder with one escaping rule for text and
// attribute values and one guard for text inside comments. It checks no
// nesting: callers close what they open.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mq::projection {

using XmlAttribute = std::pair<std::string_view, std::string_view>;
using XmlAttributes = std::initializer_list<XmlAttribute>;

// & < > " ' as their five entities; each character that XML 1.0 forbids
// (C0 controls other than tab, LF and CR; U+FFFE; U+FFFF) as U+FFFD, so no
// model text makes a document unreadable. Tab and LF stay as they are.
std::string xml_escape(std::string_view text);
void append_xml_escaped(std::string& out, std::string_view text);

// Fit for the inside of a comment: no two adjacent hyphens ("--" gives
// "- -", "---" gives "- - -") and forbidden characters as U+FFFD.
std::string xml_comment_safe(std::string_view text);

class XmlWriter {
 public:
  // Starts with the XML declaration line.
  XmlWriter();

  void open(std::string_view name, XmlAttributes attributes = {});
  void open(std::string_view name, const std::vector<XmlAttribute>& attributes);
  void close(std::string_view name);
  void empty(std::string_view name, XmlAttributes attributes = {});
  void empty(std::string_view name, const std::vector<XmlAttribute>& attributes);
  void text_element(std::string_view name, XmlAttributes attributes, std::string_view text);
  void text_element(std::string_view name, std::string_view text);
  // Appends ` name="value"` per attribute, in order.
  void attributes(const XmlAttribute* first, size_t count);

  size_t depth() const { return depth_; }
  // The document so far; callers may splice lines into it.
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  void indent();
  void start_tag(std::string_view name, const XmlAttribute* first, size_t count);
  std::string text_;
  size_t depth_ = 0;
};

}  // namespace mq::projection
