// Warnings the engine prints while it goes on: one line on standard error,
// "Warning: " and the message.
#pragma once

#include <string_view>

namespace mq {

// Straight to the descriptor: no stream buffer holds the line back, and the
// interpreter's own sys.stderr object is not touched.
void write_warning(std::string_view message);

}  // namespace mq
