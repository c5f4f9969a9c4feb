/*
 * Draws bytes from the kernel and writes them as text that fits in a header or a map key. Tokens
 * and session ids are each encoded from a full local buffer, since fill_random either fills all of
 * it or ends the process.
 */
#include "control/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace control {

void fill_random(void* buf, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buf);
  while (size > 0) {
    const ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      // A signal interrupted the call before any byte was delivered, so the same request is
      // repeated.
      if (errno == EINTR) continue;
      std::fprintf(stderr, "the system's random source failed\n");
      std::abort();
    }
    // getrandom may deliver fewer bytes than asked; the loop goes on with the remainder.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into their
  // neighbours' bits.
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // Two bytes left are 16 bits, written as three groups of six with two zero bits at the end. A
  // 32-byte token is ten triples and such a pair: 40 + 3 = 43 characters.
  if (bytes.size() - i == 2) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8;
    for (int shift : {18, 12, 6}) out.push_back(kAlphabet[(v >> shift) & 63]);
  } else if (bytes.size() - i == 1) {
    const unsigned v = at(i) << 16;
    for (int shift : {18, 12}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  return out;
}

std::string lower_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string new_token() {
  char bytes[32];
  fill_random(bytes, sizeof bytes);
  return base64url(std::string_view(bytes, sizeof bytes));
}

std::string new_session_id() {
  char bytes[16];
  fill_random(bytes, sizeof bytes);
  return lower_hex(std::string_view(bytes, sizeof bytes));
}

}  // namespace control
