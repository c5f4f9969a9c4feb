#pragma once
// Checking minisign signatures with libsodium: Ed25519 over the file itself (the legacy "Ed"
// form) or over its BLAKE2b-512 hash (the "ED" form), and the global signature that binds the
// trusted comment to the file's signature.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A key as minisign writes it: the base64 key line ("RW..."), a whole public key file, or the
// base64 text of such a file.
Result<PublicKey> parse_public_key(std::string_view text);

// A signature file (untrusted comment, signature, trusted comment, global signature), or the
// base64 text of one.
Result<Signature> parse_signature(std::string_view text);

// The whole check: key id, the file's signature, then the trusted comment's.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

// BLAKE2b-512 of a file given in pieces: what a prehashed ("ED") signature signs, so such a
// signature is checked without the file ever being whole in memory.
using Hash = std::array<std::uint8_t, 64>;
class Prehash {
 public:
  Prehash();
  ~Prehash();
  Prehash(const Prehash&) = delete;
  Prehash& operator=(const Prehash&) = delete;
  void update(std::string_view piece);
  Hash final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole check of a prehashed signature, given the file's hash.
Status verify_prehashed(const PublicKey& key, const Signature& sig, const Hash& hash);

// Parses both texts and verifies; every failure is a short description.
Status verify_texts(std::string_view public_key, std::string_view signature, std::string_view data);

}  // namespace platform::minisign
