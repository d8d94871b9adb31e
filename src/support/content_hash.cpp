#include "support/content_hash.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "support/digests.h"
#include "support/json_write.h"

namespace mq {

// The canonical text is hashed piece by piece as it is written.
std::string canonical_json_hash(const json::Value& v) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Digest set-up fails only when the library cannot allocate.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
  json::canonical_json_chunks(
      v,
      [](void* c, std::string_view piece) {
        if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(c), piece.data(), piece.size()) != 1) std::abort();
      },
      ctx.get());
  std::array<uint8_t, 32> digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size()) std::abort();
  return "sha256:" + hex_lower(digest);
}

}  // namespace mq
