// Binary floating point as plain decimal text, for messages and generated
// sources that must never show an exponent.
#pragma once

#include <string>

namespace mq {

// The shortest decimal text that reads back to `d`, never with an exponent
// (1e30 gives 31 digits, 1e-7 gives "0.0000001"). `d` must be finite.
std::string plain_double_text(double d);

}  // namespace mq
