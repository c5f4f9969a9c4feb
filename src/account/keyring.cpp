/*
 * Keeps the sign-in token in the Secret Service through libsecret's synchronous calls, which can
 * block and so belong off the GUI thread. Loading and deleting work out the entry from the account
 * themselves, while storing takes one from the caller, who can then tell an unreachable service
 * from a refused write. Loading turns every failure into "no token"; storing is the one operation
 * that reports why it failed.
 */
#include "account/keyring.h"

#include <libsecret/secret.h>

#include "account/account.h"
#include "account/settings.h"
#include "platform/gobject.h"

namespace account {
namespace {

// Items are matched by their two attributes only, whoever stored them.
const SecretSchema kSchema = {"org.orlith.desktop.SignIn",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// secret_password_free wipes the memory before releasing it, which a plain g_free would not do.
struct SecretFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};

}  // namespace

// The length is counted in bytes; an empty or very short secret fails whatever the prefix is.
bool token_counts(const std::string& secret) { return secret.size() >= 4 && secret.starts_with(kTokenPrefix); }

std::optional<KeyringEntry> keyring_entry(const Account& account) {
  GError* raw = nullptr;
  // Connects just to learn whether the service answers. No item is looked up, so an entry can be
  // returned with nothing stored under it.
  auto service = platform::GObjectPtr<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  platform::GErrorPtr error(raw);
  if (!service) return std::nullopt;
  return KeyringEntry{account.keyring_service(), account.host()};
}

std::optional<std::string> load_token(const Account& account) {
  auto entry = keyring_entry(account);
  if (!entry) return std::nullopt;
  GError* raw = nullptr;
  std::unique_ptr<gchar, SecretFree> secret(secret_password_lookup_sync(
      &kSchema, nullptr, &raw, "service", entry->service.c_str(), "user", entry->user.c_str(), nullptr));
  // Takes ownership after the call, because raw is filled in by it. A null secret without an error
  // means no match.
  platform::GErrorPtr error(raw);
  if (!secret) return std::nullopt;
  std::string token(secret.get());
  if (!token_counts(token)) return std::nullopt;
  return token;
}

// Matches by the attributes and does not look at the secret, unlike load_token with its prefix
// test.
void delete_token(const Account& account) {
  auto entry = keyring_entry(account);
  if (!entry) return;
  GError* raw = nullptr;
  (void)secret_password_clear_sync(&kSchema, nullptr, &raw, "service", entry->service.c_str(), "user",
                                   entry->user.c_str(), nullptr);
  platform::GErrorPtr error(raw);  // ignored
}

platform::Status store_token(const KeyringEntry& entry, const std::string& token) {
  // Display text for keyring managers; lookups use the attributes.
  const std::string label = "Orlith sign-in (" + entry.user + ")";
  GError* raw = nullptr;
  // An item with the same attributes is replaced, so signing in again leaves one entry.
  const bool stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(),
                                                 nullptr, &raw, "service", entry.service.c_str(), "user",
                                                 entry.user.c_str(), nullptr);
  platform::GErrorPtr error(raw);
  if (stored) return platform::ok_status();
  return platform::Error{"credential store: " + std::string(error ? error->message : "the password was not stored")};
}

}  // namespace account
