#pragma once
// Checking minisign signatures with libsodium: Ed25519 over the file itself (the legacy "Ed"
// form) or over its BLAKE2b-512 hash (the "ED" form), and the global signature that binds the
// trusted comment to the file's signature.
#include <array>
#include <cstdint>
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

// Parses both texts and verifies; every failure is a short description.
Status verify_texts(std::string_view public_key, std::string_view signature, std::string_view data);

}  // namespace platform::minisign
