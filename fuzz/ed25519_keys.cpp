// Key readers on arbitrary text: PEM, PKCS#8 and SPKI must refuse, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/ed25519.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mq::ed25519::read_private_key_pem(text);
  (void)mq::ed25519::read_public_key_pem(text);
  (void)mq::ed25519::read_private_key_der(text);
  (void)mq::ed25519::read_public_key_der(text);
  return 0;
}
