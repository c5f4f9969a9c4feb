#pragma once
// The sign-in token in the system keyring (Secret Service, through libsecret): one entry found
// by the attributes service = the application identifier and user = the web site's host.
#include <optional>
#include <string>

#include "platform/result.h"

namespace account {

class Account;

struct KeyringEntry {
  std::string service;
  std::string user;
};

// The entry, when the Secret Service can be reached; nothing otherwise.
std::optional<KeyringEntry> keyring_entry(const Account& account);
// The stored token when there is one that begins with the token prefix; a locked or missing
// keyring, no entry or another secret all give none (and the secret stays as it is).
std::optional<std::string> load_token(const Account& account);
// Removes the stored token; every failure is ignored.
void delete_token(const Account& account);
// Stores the token as given; the error is "credential store: " and the store's description.
platform::Status store_token(const KeyringEntry& entry, const std::string& token);

// The prefix test of a stored secret.
bool token_counts(const std::string& secret);

}  // namespace account
