#include "base/Sha256.h"

#include <cstdio>

namespace {
constexpr std::array<uint32_t, 64> RoundConstants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<uint32_t, 8> InitialState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t RotateRight(uint32_t Value, int Bits) { return (Value >> Bits) | (Value << (32 - Bits)); }
}  // namespace

TSha256::TSha256() : FState(InitialState) {}

void TSha256::Update(std::string_view Bytes) {
  FLength += Bytes.size();
  for (const char c : Bytes) {
    FBlock[FBlockUsed++] = static_cast<uint8_t>(c);
    if (FBlockUsed == FBlock.size()) {
      Compress(FBlock.data());
      FBlockUsed = 0;
    }
  }
}

std::string TSha256::HexDigest() {
  const uint64_t bitLength = FLength * 8;
  // One 0x80 byte, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  Update(std::string_view("\x80", 1));
  while (FBlockUsed != 56) Update(std::string_view("\0", 1));
  std::string length(8, '\0');
  for (int i = 0; i < 8; ++i) length[static_cast<size_t>(i)] = static_cast<char>(bitLength >> (56 - 8 * i));
  Update(length);
  std::string hex;
  for (const uint32_t word : FState) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", word);
    hex += digits;
  }
  return hex;
}

void TSha256::Compress(const uint8_t* Block) {
  std::array<uint32_t, 64> schedule{};
  for (size_t i = 0; i < 16; ++i)
    schedule[i] = static_cast<uint32_t>(Block[4 * i]) << 24 | static_cast<uint32_t>(Block[4 * i + 1]) << 16 |
                  static_cast<uint32_t>(Block[4 * i + 2]) << 8 | static_cast<uint32_t>(Block[4 * i + 3]);
  for (size_t i = 16; i < 64; ++i) {
    const uint32_t s0 = RotateRight(schedule[i - 15], 7) ^ RotateRight(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
    const uint32_t s1 = RotateRight(schedule[i - 2], 17) ^ RotateRight(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  auto [a, b, c, d, e, f, g, h] = FState;
  for (size_t i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + RoundConstants[i] + schedule[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<uint32_t, 8> added{a, b, c, d, e, f, g, h};
  for (size_t i = 0; i < 8; ++i) FState[i] += added[i];
}

std::string Sha256Hex(std::string_view Bytes) {
  TSha256 digest;
  digest.Update(Bytes);
  return digest.HexDigest();
}
