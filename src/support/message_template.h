// Message texts with named holes: "{s}", "{t}", "{v}" and "{d}" stand for an
// error's subject, target, value and detail. Each subsystem keeps its texts
// in one table and fills them here, so the rule for a hole is written once.
#pragma once

#include <string>
#include <string_view>

namespace mq {

struct MessageFields {
  const std::string& subject;
  const std::string& target;
  const std::string& value;
  const std::string& detail;
};

// Appends `text` to `out` with each hole replaced by its field; a brace that
// starts no hole is copied as it is, and a field's own braces are never read
// as holes.
void fill_message(std::string& out, std::string_view text, const MessageFields& fields);

}  // namespace mq
