#include "support/ed25519_subgroup.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/ed25519.h"

namespace mq::ed25519 {
namespace {

std::array<uint8_t, 32> point(std::string_view hex) {
  std::array<uint8_t, 32> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

struct Case {
  const char* hex;
  Subgroup expected;
  const char* what;
};

TEST(Ed25519Subgroup, KnownPoints) {
  const Case cases[] = {
      {"5866666666666666666666666666666666666666666666666666666666666666", Subgroup::Inside, "base point"},
      // The public keys of RFC 8032, section 7.1.
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", Subgroup::Inside, "test 1"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", Subgroup::Inside, "test 2"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", Subgroup::Inside, "test 3"},
      {"278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", Subgroup::Inside, "test 1024"},
      {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", Subgroup::Inside, "test SHA(abc)"},
      // The eight points of small order; [L] of the identity is the identity.
      {"0100000000000000000000000000000000000000000000000000000000000000", Subgroup::Inside, "identity"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", Subgroup::Outside, "order 2"},
      {"0000000000000000000000000000000000000000000000000000000000000000", Subgroup::Outside, "order 4"},
      {"0000000000000000000000000000000000000000000000000000000000000080", Subgroup::Outside, "order 4, -x"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", Subgroup::Outside, "order 8 (a)"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", Subgroup::Outside, "order 8 (a), -x"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", Subgroup::Outside, "order 8 (b)"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", Subgroup::Outside, "order 8 (b), -x"},
      // The key of test 1 plus each of those seven torsion points, in the same order.
      {"16a567fe7d4ef5482ab4012c369bf8c5f11e8d0c2559dcda50fde59708f8aee5", Subgroup::Outside, "test 1 + order 2"},
      {"40c7570f4dd54835b9131184410ed4a0cc93e7d9ad053cbc6d07a62426999582", Subgroup::Outside, "test 1 + order 4"},
      {"ad38a8f0b22ab7ca46ecee7bbef12b5f336c182652fac34392f859dbd9666a7d", Subgroup::Outside, "test 1 + order 4, -x"},
      {"3b5b475c4b82dd1572799fc546f4c6c03e478c6654aa4c7f945b347ea32af60d", Subgroup::Outside, "test 1 + order 8 (a)"},
      {"5ca7ced5657291c4cb376e2929ebbb0747dee3aee81452ea424f42974f81fdba", Subgroup::Outside,
       "test 1 + order 8 (a), -x"},
      {"9158312a9a8d6e3b34c891d6d61444f8b8211c5117ebad15bdb0bd68b07e0245", Subgroup::Outside, "test 1 + order 8 (b)"},
      {"b2a4b8a3b47d22ea8d86603ab90b393fc1b87399ab55b3806ba4cb815cd509f2", Subgroup::Outside,
       "test 1 + order 8 (b), -x"},
      // Encodings that name no point: y = 2 is off the curve; x = 0 with the
      // sign bit set; y = p, p + 1 and 2^255 - 1 (not reduced).
      {"0200000000000000000000000000000000000000000000000000000000000000", Subgroup::NotAPoint, "y = 2"},
      {"0100000000000000000000000000000000000000000000000000000000000080", Subgroup::NotAPoint, "identity, -0"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", Subgroup::NotAPoint, "order 2, -0"},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", Subgroup::NotAPoint, "y = p"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", Subgroup::NotAPoint, "y = p + 1"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", Subgroup::NotAPoint, "y = 2^255 - 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(subgroup_of(point(c.hex)), c.expected) << c.what;
}

TEST(Ed25519Subgroup, EveryKeyDerivedFromASeedIsInside) {
  for (int i = 0; i < 64; ++i) {
    uint8_t seed[kSeedSize];
    for (size_t j = 0; j < kSeedSize; ++j) seed[j] = static_cast<uint8_t>(i * 37 + j * 11);
    const PublicKey key = public_key_of(PrivateKey(seed));
    EXPECT_EQ(subgroup_of(key), Subgroup::Inside) << i;
  }
}

}  // namespace
}  // namespace mq::ed25519
