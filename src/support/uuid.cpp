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
  std::string out(36, '-');
  write_text(out.data());
  return out;
}

void Uuid::write_text(char* out) const {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kHex[bytes[i] >> 4];
    *out++ = kHex[bytes[i] & 0x0f];
  }
}

namespace {

void set_version_and_variant(Uuid& u, uint8_t version) {
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0f) | (version << 4));
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

}  // namespace

namespace {

// Random bytes drawn from the CSPRNG a block at a time (each draw has a
// fixed cost of several hundred ids' worth of bytes), so ids are handed out
// of a per-thread pool. A forked child drops what its parent had drawn, so
// the two never share ids.
struct RandomPool {
  std::array<uint8_t, 4096> bytes{};
  size_t used = bytes.size();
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kUrnPrefix = "urn:uuid:";

constexpr uint64_t kLanes = 0x0101010101010101ull;  // one in each byte
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Lanes whose byte (below 0x80) lies in [lo, hi] get their high bit set.
constexpr uint64_t lanes_in_range(uint64_t x, uint8_t lo, uint8_t hi) {
  return (x + kLanes * (0x80 - lo)) & ~(x + kLanes * (0x7f - hi)) & kHighBits;
}

// Eight hex digits to four bytes, all lanes at once (no branch per digit,
// which random digits would mispredict); false when any is not a digit.
bool read_eight_digits(const char* p, uint8_t* out) {
  uint64_t x = 0;
  for (int j = 0; j < 8; ++j) x |= static_cast<uint64_t>(static_cast<uint8_t>(p[j])) << (8 * j);
  if (x & kHighBits) return false;
  const uint64_t decimal = lanes_in_range(x, '0', '9');
  const uint64_t letter = lanes_in_range(x | kLanes * 0x20, 'a', 'f');  // either case
  if ((decimal | letter) != kHighBits) return false;
  const uint64_t value = (x & kLanes * 0x0f) + (letter >> 7) * 9;
  // Lane i becomes digit i above digit i + 1; the even lanes are the bytes.
  uint64_t t = ((value << 4) | (value >> 8)) & 0x00ff00ff00ff00ffull;
  t = (t | (t >> 8)) & 0x0000ffff0000ffffull;
  t = (t | (t >> 16)) & 0xffffffffull;
  for (int j = 0; j < 4; ++j) out[j] = static_cast<uint8_t>(t >> (8 * j));
  return true;
}

// Reads 32 hex digits, with hyphens at positions 8, 13, 18 and 23 when
// `hyphenated`; false on anything else. `s` holds 36 characters when
// hyphenated, else 32.
bool read_hex(std::string_view s, bool hyphenated, Uuid& out) {
  char digits[32];
  if (hyphenated) {
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    std::memcpy(digits, s.data(), 8);
    std::memcpy(digits + 8, s.data() + 9, 4);
    std::memcpy(digits + 12, s.data() + 14, 4);
    std::memcpy(digits + 16, s.data() + 19, 4);
    std::memcpy(digits + 20, s.data() + 24, 12);
  } else {
    std::memcpy(digits, s.data(), 32);
  }
  bool ok = true;
  for (int k = 0; k < 4; ++k) ok &= read_eight_digits(digits + 8 * k, out.bytes.data() + 4 * k);
  return ok;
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

std::optional<Uuid> parse_canonical_uuid(std::string_view text) {
  Uuid u;
  if (text.size() != 36 || !read_hex(text, true, u)) return std::nullopt;
  // read_hex takes either case; only the lower-case spelling is canonical.
  char canonical[36];
  u.write_text(canonical);
  if (std::string_view(canonical, 36) != text) return std::nullopt;
  return u;
}

}  // namespace mq
