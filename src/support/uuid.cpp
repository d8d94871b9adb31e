#include "support/uuid.h"

#include <openssl/rand.h>
#include <pthread.h>

#include <random>

#include "support/digests.h"

namespace mq {

const Uuid kNamespaceDns{{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0,
                          0x4f, 0xd4, 0x30, 0xc8}};

bool Uuid::is_nil() const {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

namespace {

void set_version_and_variant(Uuid& u, uint8_t version) {
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0f) | (version << 4));
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

}  // namespace

namespace {

// Random bytes drawn from the CSPRNG a block at a time: one draw costs about
// as much as sixteen ids, so ids are handed out of a per-thread pool. A
// forked child drops what its parent had drawn, so the two never share ids.
struct RandomPool {
  std::array<uint8_t, 256> bytes{};
  size_t used = 256;
};

thread_local RandomPool random_pool;

void drop_pool_in_child() { random_pool.used = random_pool.bytes.size(); }

void fill_random(uint8_t* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
  // The CSPRNG should never fail once seeded; fall back to the OS source
  // rather than hand out a nil id.
  std::random_device rd;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(rd());
}

}  // namespace

Uuid new_uuid_v4() {
  static const bool fork_handler = pthread_atfork(nullptr, nullptr, &drop_pool_in_child) == 0;
  Uuid u;
  RandomPool& pool = random_pool;
  if (!fork_handler) {
    fill_random(u.bytes.data(), u.bytes.size());  // without the handler a pool could outlive a fork
  } else {
    if (pool.used == pool.bytes.size()) {
      fill_random(pool.bytes.data(), pool.bytes.size());
      pool.used = 0;
    }
    std::memcpy(u.bytes.data(), pool.bytes.data() + pool.used, u.bytes.size());
    pool.used += u.bytes.size();
  }
  set_version_and_variant(u, 4);
  return u;
}

Uuid new_uuid_v5(const Uuid& ns, std::string_view name) {
  std::string input(reinterpret_cast<const char*>(ns.bytes.data()), ns.bytes.size());
  input.append(name);
  auto digest = sha1(input);
  Uuid u;
  for (size_t i = 0; i < 16; ++i) u.bytes[i] = digest[i];
  set_version_and_variant(u, 5);
  return u;
}

namespace {

constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digit values by byte, -1 for anything else: a table lookup instead of
// branches that random hex digits would mispredict.
constexpr std::array<int8_t, 256> kHexDigit = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<int8_t>(hex_value(static_cast<char>(c)));
  return t;
}();

// Where the 32 digits of the hyphenated form lie.
constexpr std::array<uint8_t, 32> kHyphenatedDigitAt = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                                        12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                                        26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Reads 32 hex digits, with hyphens at positions 8, 13, 18 and 23 when
// `hyphenated`; false on anything else. `s` holds 36 characters when
// hyphenated, else 32.
bool read_hex(std::string_view s, bool hyphenated, Uuid& out) {
  if (hyphenated && (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')) return false;
  int bad = 0;
  for (size_t i = 0; i < 16; ++i) {
    const size_t hi = hyphenated ? kHyphenatedDigitAt[2 * i] : 2 * i;
    const size_t lo = hyphenated ? kHyphenatedDigitAt[2 * i + 1] : 2 * i + 1;
    const int h = kHexDigit[static_cast<unsigned char>(s[hi])];
    const int l = kHexDigit[static_cast<unsigned char>(s[lo])];
    bad |= h | l;  // a -1 anywhere leaves the result negative
    out.bytes[i] = static_cast<uint8_t>((h << 4) | (l & 0x0f));
  }
  return bad >= 0;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a
// well-formed sequence.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
  }
  return n;
}

std::string describe_failure(std::string_view text) {
  std::string_view body = text;
  size_t offset = 0;
  bool simple = false;
  if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
    offset = 1;
  } else if (body.starts_with(kUrnPrefix)) {
    body.remove_prefix(kUrnPrefix.size());
    offset = kUrnPrefix.size();
  } else {
    simple = true;
  }

  size_t hyphens = 0;
  size_t hyphen_at[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '-') {
      if (hyphens < 4) hyphen_at[hyphens] = i;
      ++hyphens;
      continue;
    }
    if (hex_value(c) >= 0) continue;
    size_t n = utf8_sequence_length(body, i);
    // Bytes that are not UTF-8 cannot be shown as themselves.
    std::string shown = n == 0 ? std::string("\xef\xbf\xbd") : std::string(body.substr(i, n));
    return "invalid character: expected an optional prefix of `urn:uuid:` followed by "
           "[0-9a-fA-F-], found `" +
           shown + "` at " + std::to_string(i + offset + 1);
  }

  if (simple && hyphens == 0) {
    return "invalid length: expected length 32 for simple format, found " +
           std::to_string(text.size());
  }
  if (hyphens != 4) {
    return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
  }
  static constexpr size_t kStarts[5] = {0, 9, 14, 19, 24};
  static constexpr size_t kLengths[5] = {8, 4, 4, 4, 12};
  for (size_t g = 0; g < 4; ++g) {
    // Groups before this one are right, so this hyphen lies at or after the
    // group's start.
    if (hyphen_at[g] != kStarts[g + 1] - 1) {
      return "invalid group length in group " + std::to_string(g) + ": expected " +
             std::to_string(kLengths[g]) + ", found " + std::to_string(hyphen_at[g] - kStarts[g]);
    }
  }
  return "invalid group length in group 4: expected 12, found " +
         std::to_string(text.size() - kStarts[4]);
}

}  // namespace

Expected<Uuid> parse_uuid(std::string_view text) {
  Uuid u;
  bool ok = false;
  switch (text.size()) {
    case 32:
      ok = read_hex(text, false, u);
      break;
    case 36:
      ok = read_hex(text, true, u);
      break;
    case 38:
      ok = text.front() == '{' && text.back() == '}' && read_hex(text.substr(1, 36), true, u);
      break;
    case 45:
      ok = text.starts_with(kUrnPrefix) && read_hex(text.substr(kUrnPrefix.size()), true, u);
      break;
    default:
      break;
  }
  if (ok) return u;
  return unexpected(describe_failure(text));
}

}  // namespace mq
