/*
 * Expands named holes in one pass, copying each character unless a brace opens a listed name
 * followed by '}'.
 */
#include "support/message_template.h"

namespace mq {

void fill_message(std::string& out, std::string_view text, std::initializer_list<MessageHole> holes) {
  size_t size = out.size() + text.size();
  for (const MessageHole& hole : holes) size += hole.value.size();
  out.reserve(size);
  for (size_t i = 0; i < text.size(); ++i) {
    const MessageHole* found = nullptr;
    if (text[i] == '{')
      for (const MessageHole& hole : holes)
        if (text.substr(i + 1, hole.name.size()) == hole.name && text.substr(i + 1 + hole.name.size(), 1) == "}") {
          found = &hole;
          break;
        }
    if (found) {
      out += found->value;
      // Skips the name and its closing brace; the loop's own step passes the opening brace, so
      // "{s}" advances i by 3.
      i += found->name.size() + 1;
    } else {
      out += text[i];
    }
  }
}

}  // namespace mq
