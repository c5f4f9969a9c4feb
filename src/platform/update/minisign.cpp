/*
 * Reads minisign public keys and signatures from text and checks data against them with
 * libsodium's Ed25519. Text is first reduced to the lines of a minisign file, then the base64
 * lines are cut into fixed fields. Both ways of checking, over the data itself or over its hash,
 * end in verify_signed, which accepts only when the key id, the data's signature and the trusted
 * comment's signature all hold. A caller that gets its data in pieces feeds them to Prehash in
 * order, takes final once and passes the result to verify_prehashed.
 */
#include "platform/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init returns 1 when the library was already started, so only a negative result is a
  // failure. The static keeps the first outcome for the whole run.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  text = trim(text);
  // Room for every whole group of four characters plus one partial group: 56 characters get 45
  // bytes, enough for the 42 of a public key. The real length replaces this after decoding.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  // Line breaks are skipped: base64 tools wrap their output.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into text, which must outlive them. Empty lines are kept, so positions stay
// meaningful, but a final line break adds none: "a\nb\n" gives two lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The feed may give the file's text itself or its base64 form; the file always starts with the
// untrusted comment, which base64 text never does.
std::optional<std::string> file_text(std::string_view text) {
  if (trim(text).starts_with(kUntrusted)) return std::string(trim(text));
  auto decoded = base64(text);
  if (!decoded) return std::nullopt;
  std::string out(decoded->begin(), decoded->end());
  if (!trim(out).starts_with(kUntrusted)) return std::nullopt;
  return out;
}

Result<PublicKey> key_from_line(std::string_view line) {
  auto bytes = base64(line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
  // 10 below.
  if (!bytes || bytes->size() != 42) return Error{"the public key is not a minisign public key"};
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return Error{"the public key is not an Ed25519 minisign key"};
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  // A bare key line is tried first. A whole key file fails here, because the ":" of its comment is
  // not a base64 character, and goes on to file_text.
  if (auto key = key_from_line(text)) return key;
  auto file = file_text(text);
  if (!file) return Error{"the public key is not a minisign public key"};
  const auto l = lines(*file);
  if (l.size() < 2) return Error{"the public key is not a minisign public key"};
  return key_from_line(l[1]);
}

Result<Signature> parse_signature(std::string_view text) {
  const Error bad{"the signature is not a minisign signature"};
  auto file = file_text(text);
  if (!file) return bad;
  const auto l = lines(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (l.size() < 4 || !l[2].starts_with(kTrusted)) return bad;
  auto sig = base64(l[1]);
  auto global = base64(l[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad;
  Signature out;
  if ((*sig)[0] != 'E') return bad;
  // "ED" marks a signature over the file's hash, "Ed" one over the file itself.
  if ((*sig)[1] == 'D')
    out.prehashed = true;
  else if ((*sig)[1] != 'd')
    return Error{"the signature uses an unknown algorithm"};
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  // The prefix is dropped because the global signature covers only the text after it.
  out.trusted_comment = std::string(l[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

namespace {

// Key id, the signature over message (the file, or its hash), then the trusted comment's.
Status verify_signed(const PublicKey& key, const Signature& sig, std::string_view message) {
  if (!sodium_ready()) return Error{"the signature library could not start"};
  // Compared first so that a wrong key gets its own message instead of looking like a damaged
  // package.
  if (key.key_id != sig.key_id) return Error{"the package was signed with another key"};
  if (crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.key.data()) != 0)
    return Error{"the package does not match its signature"};
  // The global signature covers the file's signature followed by the trusted comment.
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_message += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0)
    return Error{"the signature's trusted comment was altered"};
  return ok_status();
}

std::string_view as_text(const Hash& hash) { return {reinterpret_cast<const char*>(hash.data()), hash.size()}; }

}  // namespace

struct Prehash::State {
  crypto_generichash_state state;
};

Prehash::Prehash() : state_(std::make_unique<State>()) {
  sodium_ready();
  // Unkeyed BLAKE2b at its longest output, 64 bytes. The length is part of the hash's parameters,
  // so final has to ask for the same one.
  crypto_generichash_init(&state_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Defined here because the unique_ptr needs the complete State to delete it.
Prehash::~Prehash() = default;

void Prehash::update(std::string_view piece) {
  crypto_generichash_update(&state_->state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

Hash Prehash::final() {
  Hash out{};
  crypto_generichash_final(&state_->state, out.data(), out.size());
  return out;
}

Status verify_prehashed(const PublicKey& key, const Signature& sig, const Hash& hash) {
  // A signature over the raw file could never match a hash, so this gives a clearer answer than a
  // failed check.
  if (!sig.prehashed) return Error{"the signature is not over the package's hash"};
  return verify_signed(key, sig, as_text(hash));
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sig.prehashed) return verify_signed(key, sig, data);
  Prehash hash;
  hash.update(data);
  return verify_prehashed(key, sig, hash.final());
}

Status verify_texts(std::string_view public_key, std::string_view signature, std::string_view data) {
  auto key = parse_public_key(public_key);
  if (!key) return Error{key.error()};
  auto sig = parse_signature(signature);
  if (!sig) return Error{sig.error()};
  return verify(key.value(), sig.value(), data);
}

}  // namespace platform::minisign
