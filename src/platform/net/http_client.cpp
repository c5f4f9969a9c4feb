/*
 * Sends HTTP requests through libcurl and gathers the answer under limits on head size, body size
 * and time. Client::send makes one transfer per hop: it parses the URL, picks a proxy from the
 * environment, sets up the easy handle and drives it through the multi handle, then returns the
 * answer or goes round again for a redirect. During a transfer, libcurl calls on_header, on_body
 * and, for calls that run until stalled, on_progress. These share one Transfer, where a callback
 * that stops the transfer leaves its reason for send to report. The no_proxy matching and URL
 * helpers serve the proxy choice and the redirect checks.
 */
#include "platform/net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>

namespace platform::http {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F would be where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result is a view into the caller's bytes and must not outlive them; input of nothing but
// blanks gives an empty view.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// curl_url_get hands over a string that must be freed with curl_free, so it is owned at once and
// copied out. A part the URL does not have gives nullopt, the same as a failure.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(out);
  return std::string(out);
}

struct UrlParts {
  std::string scheme, host, port;
};

std::optional<UrlParts> parse_url(const std::string& url, unsigned flags = 0) {
  UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return UrlParts{lower(*scheme), lower(*host), port.value_or("")};
}

// An IPv4 or IPv6 address in network order, with its bit length.
struct Address {
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

// Takes an IPv6 address with or without brackets. The copy into a string is needed because
// inet_pton wants a terminating NUL, which a view into a longer list does not have.
std::optional<Address> parse_ip(std::string_view text) {
  std::string s(text);
  if (s.size() > 1 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  Address a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.bits = 32;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.bits = 128;
    return a;
  }
  return std::nullopt;
}

bool in_network(const Address& ip, const Address& net, int prefix) {
  if (ip.bits != net.bits || prefix < 0 || prefix > net.bits) return false;
  int full = prefix / 8, rest = prefix % 8;
  if (!std::equal(ip.bytes.begin(), ip.bytes.begin() + full, net.bytes.begin())) return false;
  // Also keeps the index below in bounds: a /128 prefix has full equal to 16, one past the last
  // byte.
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (ip.bytes[full] & mask) == (net.bytes[full] & mask);
}

bool entry_matches(std::string_view entry, const std::string& host, const std::optional<Address>& host_ip) {
  if (entry == "*") return true;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    auto net = parse_ip(entry.substr(0, slash));
    int prefix = -1;
    auto digits = entry.substr(slash + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    return net && host_ip && ec == std::errc() && end == digits.data() + digits.size() &&
           in_network(*host_ip, *net, prefix);
  }
  // Addresses are compared as bytes, so "::1" matches "0:0:0:0:0:0:0:1". An entry that is an
  // address returns here and does not reach the suffix match for names.
  if (auto ip = parse_ip(entry)) return host_ip && host_ip->bits == ip->bits && host_ip->bytes == ip->bytes;
  std::string name = lower(entry);
  // "host:port" names the host; the port does not narrow the match.
  if (auto colon = name.rfind(':'); colon != std::string::npos && name.find(':') == colon) name.resize(colon);
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  if (name.empty()) return false;
  return host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

// OpenSSL's default verify paths instead of the bundle compiled into Debian's libcurl, so that
// SSL_CERT_FILE and SSL_CERT_DIR are honoured as by every OpenSSL program.
CURLcode use_default_verify_paths(CURL*, void* ssl_ctx, void*) {
  // A result other than CURLE_OK makes libcurl give up the connection, so a failure here ends the
  // transfer instead of going on without these roots.
  return SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

void append(SlistPtr& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  // curl_slist_append returns the head of the list, which is the old pointer unless the list was
  // empty. Ownership is released before the reset, because resetting to the same pointer would
  // free the list just extended.
  if (next) {
    (void)list.release();
    list.reset(next);
  }
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  std::string want = lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return lower(h.first) == want; });
}

// One answer being received: its head and body, and why a callback stopped it.
struct Transfer {
  Response response;
  std::size_t limit = 0;
  std::size_t head_bytes = 0;
  bool head_done = false;
  bool head_too_large = false;
  bool body_too_large = false;
  long status = 0;  // of the answer whose head is arriving or arrived
  std::size_t body_bytes = 0;
  // Null when the body is to be collected in response.body. Otherwise it points into the Request,
  // which outlives the transfer.
  const std::function<Status(std::string_view)>* sink = nullptr;
  std::optional<std::string> sink_error;
  // For calls that run until stalled: when bytes last moved either way, and whether the
  // transfer was ended for standing still.
  curl_off_t moved = -1;
  std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();
  bool stalled = false;
};

// The counts are summed, so bytes in either direction restart the clock. The first call always
// does, since moved begins at -1 and the sum is at least 0.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (down + up != t->moved) {
    t->moved = down + up;
    t->last_moved = now;
    return 0;
  }
  if (now - t->last_moved < Client::kTimeout) return 0;
  t->stalled = true;
  return 1;  // ends the transfer
}

// libcurl calls this once per complete header line, including the status line and the blank line
// that ends the head. Returning anything but n makes it stop the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {  // a new answer (after an interim 1xx one): start over
    t->response.headers.clear();
    t->head_bytes = 0;
    t->head_done = false;
    const auto blank = line.find(' ');
    t->status = 0;
    // In "HTTP/1.1 200 OK" the blank is at 8, so the three digits are at 9 to 11 and the line must
    // hold at least 12 bytes. A shorter line leaves status at 0.
    if (blank != std::string_view::npos && line.size() >= blank + 4)
      std::from_chars(line.data() + blank + 1, line.data() + blank + 4, t->status);
  }
  t->head_bytes += n;
  if (t->head_bytes > Client::kMaxHead) {
    t->head_too_large = true;
    return 0;
  }
  line = trim(line);
  if (line.empty()) {
    t->head_done = true;
    if (auto length = t->response.header("content-length")) {
      std::size_t expected = 0;
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), expected);
      const bool known = ec == std::errc() && end == length->data() + length->size();
      // The announced length is used for the reservation only when it is within the limit, so a
      // huge Content-Length cannot cause a huge allocation.
      if (known && expected <= t->limit && !t->sink) t->response.body.reserve(expected);
      // A download that says it is longer than the limit is refused before its first byte,
      // not once the limit's worth has arrived.
      if (known && expected > t->limit && t->sink && t->status >= 200 && t->status <= 299) {
        t->body_too_large = true;
        return 0;
      }
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && !line.starts_with("HTTP/")) {
    t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Written as a subtraction so that nothing can wrap. With a limit of 100 and 90 bytes taken, 10
  // remain, and a chunk of 20 is refused whole; none of it is stored or handed on.
  if (n > t->limit - std::min(t->limit, t->body_bytes)) {
    t->body_too_large = true;
    return 0;
  }
  t->body_bytes += n;
  // With a sink, the body of an answer outside 200 to 299 still counts towards the limit but is
  // discarded, so a redirect's or error's page never ends up in a download.
  if (!t->sink) {
    t->response.body.append(data, n);
  } else if (t->status >= 200 && t->status <= 299) {
    if (auto s = (*t->sink)({data, n}); !s) {
      t->sink_error = s.error().message;
      return 0;
    }
  }
  return n;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The name is matched without regard to case. When a header occurs several times, the first one
// received wins.
std::optional<std::string> Response::header(std::string_view name) const {
  std::string want = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == want) return v;
  return std::nullopt;
}

Env process_env() {
  // The environment is read at each call, not when the function is made. A variable that is set
  // but empty gives an empty string, not nullopt.
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

bool no_proxy_matches(std::string_view list, std::string_view host_in) {
  std::string host = lower(host_in);
  // parse_url leaves the brackets on an IPv6 host, while the comparison needs the bare address.
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  auto host_ip = parse_ip(host);
  while (!list.empty()) {
    auto comma = list.find(',');
    auto entry = trim(list.substr(0, comma));
    if (!entry.empty() && entry_matches(entry, host, host_ip)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool valid_proxy_address(std::string_view address) {
  if (address.empty() || trim(address).size() != address.size()) return false;
  std::string text(address);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  // Without CURLU_NON_SUPPORT_SCHEME libcurl's URL parser would refuse the socks schemes, which
  // are not transfer protocols; the list below decides instead. An address without a scheme, such
  // as "proxy:3128", has been given http by now.
  auto parts = parse_url(text, CURLU_NON_SUPPORT_SCHEME);
  if (!parts) return false;
  static constexpr std::array<std::string_view, 6> schemes{"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  return std::find(schemes.begin(), schemes.end(), parts->scheme) != schemes.end();
}

// Nullopt means a direct connection. The variables are tried in the order listed whatever the
// URL's scheme, and a value that is no usable proxy address is passed over for the next one.
std::optional<std::string> choose_proxy(const Env& env, std::string_view host) {
  auto no_proxy = env("NO_PROXY");
  // The lower-case name is read only when NO_PROXY is unset; an empty NO_PROXY still hides it.
  if (!no_proxy) no_proxy = env("no_proxy");
  if (no_proxy && no_proxy_matches(*no_proxy, host)) return std::nullopt;
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    auto value = env(name);
    if (value && valid_proxy_address(*value)) return value;
  }
  return std::nullopt;
}

struct Client::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Handles() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

Client::Client(Identity identity, Env env)
    : h_(std::make_unique<Handles>()),
      user_agent_(std::move(identity.user_agent)),
      token_needs_https_(std::move(identity.token_needs_https)),
      env_(std::move(env)) {
  static std::once_flag once;
  // libcurl's global set-up must come before its other calls, and call_once keeps clients created
  // on several threads from running it twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  h_->multi = curl_multi_init();
  h_->easy = curl_easy_init();
  if (!h_->multi || !h_->easy) std::abort();  // only when out of memory
  // The connection cache lives in the multi handle and is reused by every call of this client.
  curl_multi_setopt(h_->multi, CURLMOPT_MAXCONNECTS, 10L);
  curl_multi_setopt(h_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 3L);
}

// Defaulted here, where Handles is a complete type, as the unique_ptr needs to delete it.
Client::~Client() = default;

// An Error means no complete final head arrived or a rule stopped the call; a failure after the
// head gives a Response with body_error set. Calls on one client must not overlap, as they share
// one easy handle and error buffer without a lock.
Result<Response> Client::send(const Request& request) {
  // The deadline is fixed once, so all redirects share one kTimeout instead of getting a new one
  // each.
  const auto deadline = request.until_stalled ? std::chrono::steady_clock::time_point::max()
                                              : std::chrono::steady_clock::now() + kTimeout;
  auto first = parse_url(request.url);
  if (!first) return Error{"URL using bad/illegal format or missing URL"};

  std::string url = request.url;
  std::string method = request.method;
  std::string_view body = request.body;
  bool drop_content_type = false;
  bool send_token = request.bearer_token.has_value();
  CURL* e = h_->easy;

  for (int redirects = 0;; ++redirects) {
    auto here = parse_url(url);
    if (!here) return Error{"URL using bad/illegal format or missing URL"};
    if (send_token && here->scheme != "https") return Error{token_needs_https_};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // This also keeps 0 from reaching CURLOPT_TIMEOUT_MS, where it would mean no time limit at
    // all.
    if (left.count() <= 0) return Error{"Operation timed out after 60000 milliseconds"};

    // The reset clears the options of the previous hop or call, including its pointers to a
    // Transfer that is gone, but keeps live connections. Every option needed must therefore be set
    // again below.
    curl_easy_reset(e);
    h_->error[0] = 0;
    Transfer t;
    t.limit = request.body_limit;
    if (request.body_sink) t.sink = &request.body_sink;

    SlistPtr headers;
    for (const auto& [name, value] : request.headers) {
      if (drop_content_type && lower(name) == "content-type") continue;
      append(headers, name + ": " + value);
    }
    if (send_token) append(headers, "Authorization: Bearer " + *request.bearer_token);
    if (request.accept) append(headers, "Accept: " + *request.accept);

    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);  // the path goes out as the caller wrote it
    curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (request.until_stalled) {
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    } else {
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, by our rules
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 15L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Null clears the certificate locations compiled into libcurl, leaving the roots to
    // use_default_verify_paths.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, use_default_verify_paths);
    // Chosen anew for each hop, since a redirect may lead to a host that no_proxy treats
    // differently.
    auto proxy = choose_proxy(env_, here->host);
    // An empty proxy text turns off curl's own reading of the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    // Keeps the proxy's reply to CONNECT away from on_header, which would otherwise take it for an
    // answer of the server.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h_->error);

    // A POST counts as having a body even when it is empty, so it goes out with length 0; other
    // methods, such as DELETE, have one only when there are bytes.
    bool with_body = method != "GET" && method != "HEAD" && (method == "POST" || !body.empty());
    // A header name with nothing after the colon tells libcurl to leave out the form content type
    // it would add by itself.
    if (with_body && !has_header(request.headers, "content-type")) append(headers, "Content-Type:");
    // libcurl keeps the pointer and does not copy the list, so all lines must be appended before
    // this and the list must live until the transfer ends.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (with_body) {
        // The size is given explicitly because the body may contain NUL bytes. The bytes are not
        // copied; they stay in the caller's request. An empty body is passed as "" since a null
        // pointer would make libcurl ask a read callback for data.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
      }
    }

    curl_multi_add_handle(h_->multi, e);
    CURLcode rc = CURLE_OK;
    int running = 1;
    while (running) {
      CURLMcode mc = curl_multi_perform(h_->multi, &running);
      // Waits for socket activity for at most a second, so the loop neither spins nor sleeps long
      // past a timer.
      if (mc == CURLM_OK && running) mc = curl_multi_poll(h_->multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) {
        curl_multi_remove_handle(h_->multi, e);
        return Error{curl_multi_strerror(mc)};
      }
    }
    int queued = 0;
    // A transfer's own result comes only through these messages, and it must be copied before the
    // handle is removed, which invalidates them.
    while (CURLMsg* msg = curl_multi_info_read(h_->multi, &queued))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) rc = msg->data.result;
    curl_multi_remove_handle(h_->multi, e);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
      if (t.head_too_large) return Error{"the answer head is larger than 64 KiB"};
      // The reasons left by the callbacks come first, because libcurl itself knows only that a
      // callback stopped the transfer.
      std::string why = t.sink_error       ? *t.sink_error
                        : t.body_too_large ? "the answer body is larger than " + std::to_string(request.body_limit) + " bytes"
                        : t.stalled ? "Operation timed out: nothing arrived for 60 seconds"
                        : h_->error[0]                 ? std::string(h_->error)
                                                       : std::string(curl_easy_strerror(rc));
      // With a complete final head the caller still gets status, headers and the part of the body
      // that arrived. A redirect whose body fails also returns here and is not followed.
      if (!t.head_done || status < 200) return Error{why};
      t.response.status = status;
      t.response.body_error = why;
      return std::move(t.response);
    }
    t.response.status = status;

    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    // libcurl gives the target as an absolute URL, already resolved against the current one. A
    // redirect status without a Location goes back to the caller as an ordinary answer.
    if (!is_redirect(status) || !location) return std::move(t.response);
    if (redirects == kMaxRedirects) return Error{"Maximum (10) redirects followed"};
    // Copied because the text belongs to the easy handle and would not survive the reset of the
    // next round.
    std::string next = location;
    auto target = parse_url(next);
    if (!target || target->scheme != "https") return Error{"a redirect to an address other than https was refused"};
    // The token stays with the host (and port) the caller addressed.
    if (target->host != first->host || target->port != first->port) send_token = false;
    // A 303 turns everything but HEAD into GET, while 301 and 302 do so only for POST: a PUT
    // answered with 302 is sent again as PUT with its body. 307 and 308 keep method and body.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body = {};
      drop_content_type = true;
    }
    url = std::move(next);
  }
}

}  // namespace platform::http
