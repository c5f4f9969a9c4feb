#pragma once
// A blocking HTTPS client over libcurl for worker threads (never the main thread).
//
// Settings every client has: 60 s for the whole call (name resolution, connecting, sending,
// the answer head and body, redirects included), 1 s wait for an interim 100-continue, every
// status an answer, at most 10 redirects, an answer head of at most 64 KiB, a connection cache
// of 10 (3 per host, dropped after 15 s idle). The cache serves later calls of the same client
// only, so a caller that calls again keeps its client: the account keeps one per thread, and an
// update check asks each feed address through one. Trust comes from OpenSSL's default verify
// paths (so SSL_CERT_FILE and SSL_CERT_DIR work) and verification is never off. The proxy is
// chosen from the environment by `choose_proxy`.
//
// A bearer token travels only over https and only to the host and port the call was made to:
// redirects go to https addresses only, and one that leaves the first host loses the token.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform::http {

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method = "GET";  // GET, POST, or any other token
  std::string url;
  std::vector<Header> headers;  // sent as given; "Content-Type" among them for a body
  std::string_view body;        // not owned: must outlive the call
  std::size_t body_limit = 0;   // the most answer-body bytes read; longer is a body error
  std::optional<std::string> bearer_token;  // sent as "Authorization: Bearer ..."
  std::optional<std::string> accept;        // the Accept header; curl's "*/*" when absent
  // Calls are held to 60 s in all. A large download instead runs as long as bytes keep
  // arriving, and fails only after 60 s in which none did.
  bool until_stalled = false;
  // When set, the body of a 2xx answer goes here as it arrives instead of into Response::body
  // (and the bodies of other answers are dropped), so a large download never sits in memory.
  // body_limit still counts every byte, and a 2xx answer whose Content-Length exceeds it is a
  // body error before any byte is taken. A failure ends the transfer with its text as the body
  // error.
  std::function<Status(std::string_view)> body_sink;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final answer, in order received
  std::string body;
  // Set when the head arrived but the body did not: read failure, or longer than the limit.
  std::optional<std::string> body_error;

  // The first value of a header, the name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// The environment as a lookup: nullopt for a variable that is not set.
using Env = std::function<std::optional<std::string>(const char*)>;
Env process_env();

// The proxy for a request to `host`: nullopt to go direct. Hosts matched by NO_PROXY (else
// no_proxy) go direct; otherwise the first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
// HTTP_PROXY, http_proxy that is set and holds a valid proxy address.
std::optional<std::string> choose_proxy(const Env& env, std::string_view host);
// Whether a NO_PROXY list matches the host: "*", the host itself, or a parent domain.
bool no_proxy_matches(std::string_view list, std::string_view host);
// A proxy address curl can use: an http, https or socks URL (http assumed without scheme)
// with a host.
bool valid_proxy_address(std::string_view address);

// How a client names itself (its User-Agent) and the error of a call that would send its bearer
// token over plain http, both in the caller's words.
struct Identity {
  std::string user_agent;
  std::string token_needs_https = "the bearer token is sent over https only";
};

class Client {
 public:
  explicit Client(Identity identity, Env env = process_env());
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request (redirects followed). An error is a transport failure before the answer
  // head, with curl's description; an answer of any status is a Response.
  Result<Response> send(const Request& request);

  static constexpr std::chrono::seconds kTimeout{60};
  static constexpr int kMaxRedirects = 10;
  static constexpr std::size_t kMaxHead = 64 * 1024;

 private:
  struct Handles;
  std::unique_ptr<Handles> h_;
  std::string user_agent_;
  std::string token_needs_https_;
  Env env_;
};

}  // namespace platform::http
