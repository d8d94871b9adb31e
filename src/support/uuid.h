// UUIDs: random v4, name-based v5 (SHA-1), the accepted text forms and the
// hyphenated lower-case output form.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace mq {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  static Uuid nil() { return Uuid{}; }
  bool is_nil() const;
  // Hyphenated lower case, 36 characters.
  std::string to_string() const;
  // The same 36 characters, written to `out`.
  void write_text(char* out) const;
  auto operator<=>(const Uuid&) const = default;
  // Two word compares: the defaulted form became a call to memcmp, and
  // every id lookup of the graph confirms its candidate with this.
  bool operator==(const Uuid& o) const {
    uint64_t a[2];
    uint64_t b[2];
    std::memcpy(a, bytes.data(), 16);
    std::memcpy(b, o.bytes.data(), 16);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
  }
};

extern const Uuid kNamespaceDns;  // 6ba7b810-9dad-11d1-80b4-00c04fd430c8

Uuid new_uuid_v4();
Uuid new_uuid_v5(const Uuid& ns, std::string_view name);

// Simple (32 hex), hyphenated, braced and "urn:uuid:" forms in either case.
// Messages as "invalid character: expected an optional prefix of `urn:uuid:`
// followed by [0-9a-fA-F-], found `x` at N", "invalid length: ...",
// "invalid group count: ...", "invalid group length in group ...".
Expected<Uuid> parse_uuid(std::string_view text);

// The identifier whose canonical text (hyphenated lower case, as to_string
// writes it) is exactly `text`; none for any other text, other spellings of
// an identifier included.
std::optional<Uuid> parse_canonical_uuid(std::string_view text);

}  // namespace mq
