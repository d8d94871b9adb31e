#include "support/message_template.h"

namespace mq {

void fill_message(std::string& out, std::string_view text, const MessageFields& fields) {
  out.reserve(out.size() + text.size() + fields.subject.size() + fields.target.size() + fields.value.size() +
              fields.detail.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}') {
      const std::string* field = nullptr;
      switch (text[i + 1]) {
        case 's': field = &fields.subject; break;
        case 't': field = &fields.target; break;
        case 'v': field = &fields.value; break;
        case 'd': field = &fields.detail; break;
        default: break;
      }
      if (field) {
        out += *field;
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
}

}  // namespace mq
