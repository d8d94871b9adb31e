#include "support/digests.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <cstdlib>
#include <memory>

namespace mq {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Each digest size (so each digest) keeps one context per thread and starts
// it afresh on every use: making and freeing a context costs more than
// hashing the short texts of concept identifiers.
template <size_t N>
std::array<uint8_t, N> evp_digest(const EVP_MD* md, std::string_view bytes) {
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  std::array<uint8_t, N> out{};
  unsigned int len = 0;
  // A digest over memory fails only when the library cannot allocate; there
  // is no meaningful value to return then.
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != N) {
    std::abort();
  }
  return out;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Fetched once: an implicit fetch on every call costs more than hashing the
// short texts of concept identifiers. A fetched digest is safe to share
// between threads.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : fallback;
}

}  // namespace

std::array<uint8_t, 20> sha1(std::string_view bytes) {
  static const EVP_MD* const md = fetched("SHA1", EVP_sha1());
  return evp_digest<20>(md, bytes);
}

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  static const EVP_MD* const md = fetched("SHA2-256", EVP_sha256());
  return evp_digest<32>(md, bytes);
}

std::string hex_lower(const uint8_t* data, size_t n) {
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHexDigits[data[i] >> 4];
    out[2 * i + 1] = kHexDigits[data[i] & 0x0f];
  }
  return out;
}

std::string sha256_tagged_hex(std::string_view bytes) {
  std::string out = "sha256:";
  out += hex_lower(sha256(bytes));
  return out;
}

uint64_t xxh64(std::string_view bytes, uint64_t seed) {
  return XXH64(bytes.data(), bytes.size(), seed);
}

Xxh64Stream::Xxh64Stream(uint64_t seed) : state_(XXH64_createState()) {
  if (!state_) std::abort();  // out of memory
  XXH64_reset(state_, seed);
}

Xxh64Stream::~Xxh64Stream() { XXH64_freeState(state_); }

void Xxh64Stream::update(std::string_view bytes) { XXH64_update(state_, bytes.data(), bytes.size()); }

uint64_t Xxh64Stream::digest() const { return XXH64_digest(state_); }

std::string hex_u64(uint64_t v) {
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kHexDigits[v & 0x0f];
    v >>= 4;
  }
  return out;
}

namespace {

constexpr uint64_t kStableIdSeed = 42;
constexpr char kPartSeparator = '\x01';  // U+0001

template <class It>
std::string stable_id_of(std::string_view first, bool has_first, It begin, It end) {
  std::string joined;
  bool need_sep = false;
  if (has_first) {
    joined.append(first);
    need_sep = true;
  }
  for (It it = begin; it != end; ++it) {
    if (need_sep) joined.push_back(kPartSeparator);
    joined.append(std::string_view(*it));
    need_sep = true;
  }
  return hex_u64(xxh64(joined, kStableIdSeed));
}

}  // namespace

std::string stable_id(const std::vector<std::string>& parts) {
  return stable_id_of({}, false, parts.begin(), parts.end());
}

std::string stable_id(std::initializer_list<std::string_view> parts) {
  return stable_id_of({}, false, parts.begin(), parts.end());
}

std::string stable_id_in(std::string_view kind, const std::vector<std::string>& parts) {
  return stable_id_of(kind, true, parts.begin(), parts.end());
}

std::string stable_id_in(std::string_view kind, std::initializer_list<std::string_view> parts) {
  return stable_id_of(kind, true, parts.begin(), parts.end());
}

}  // namespace mq
