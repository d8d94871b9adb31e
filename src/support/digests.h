// Digests and hashes: SHA-1, SHA-256, tagged content hashes, XXH64 and the
// stable identifiers built on it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct XXH64_state_s;

namespace mq {

std::array<uint8_t, 20> sha1(std::string_view bytes);
std::array<uint8_t, 32> sha256(std::string_view bytes);
std::string hex_lower(const uint8_t* data, size_t n);
template <size_t N>
std::string hex_lower(const std::array<uint8_t, N>& a) { return hex_lower(a.data(), N); }

// "sha256:" + 64 lower-case hex digits of SHA-256 over `bytes`.
std::string sha256_tagged_hex(std::string_view bytes);

uint64_t xxh64(std::string_view bytes, uint64_t seed);

// XXH64 over bytes given in pieces: the digest equals xxh64 of the pieces
// joined, without joining them.
class Xxh64Stream {
 public:
  explicit Xxh64Stream(uint64_t seed);
  ~Xxh64Stream();
  Xxh64Stream(const Xxh64Stream&) = delete;
  Xxh64Stream& operator=(const Xxh64Stream&) = delete;

  void update(std::string_view bytes);
  uint64_t digest() const;

 private:
  XXH64_state_s* state_;
};
// 16 lower-case hex digits, zero padded.
std::string hex_u64(uint64_t v);

// 16 lower-case hex digits of XXH64 (seed 42) over the parts joined by U+0001.
std::string stable_id(const std::vector<std::string>& parts);
std::string stable_id(std::initializer_list<std::string_view> parts);
// stable_id with `kind` as the first part.
std::string stable_id_in(std::string_view kind, const std::vector<std::string>& parts);
std::string stable_id_in(std::string_view kind, std::initializer_list<std::string_view> parts);

}  // namespace mq
