// The errors of the pack operations on JSON texts: an argument that does
// not read, or a signing key that does not parse. Each kind names the
// argument, so its message is built in one place, `message()`; the binding
// puts the argument's name in front ("Invalid pack JSON: ", ...).
#pragma once

#include <cstdint>
#include <string>

namespace mq::pack {

struct PackArgumentError {
  enum class Kind : uint8_t {
    InvalidPack,        // text: the reader's failure
    InvalidOldPack,     // text
    InvalidNewPack,     // text
    InvalidBuildInput,  // text
    InvalidOptions,     // text
    SigningKey,         // text: the key reader's description
  };
  Kind kind = Kind::InvalidPack;
  std::string text;

  static PackArgumentError of(Kind kind, std::string text) {
    PackArgumentError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }

  // The text after the binding's prefix.
  std::string message() const;
};

}  // namespace mq::pack
