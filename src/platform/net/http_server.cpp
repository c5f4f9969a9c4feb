#include "platform/net/http_server.h"

#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include "platform/stack_trim.h"
#include "platform/thread.h"
#include "platform/unique_fd.h"

namespace platform::httpd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr std::size_t kConnectionStack = 256 * 1024;  // Beast's synchronous parsing needs little
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kFirstBodyChunk = 4 * 1024;
constexpr std::size_t kBodyChunk = 1024 * 1024;
// After an answer that closes the connection, what the client still sends is read and dropped
// for a while, so that closing with unread data (a TCP reset) cannot destroy the answer.
constexpr std::chrono::seconds kLingerTime(2);
constexpr std::size_t kLingerBytes = 16 * 1024 * 1024;

// Every request is read on a thread of its own, and glibc gives such threads arenas of their
// own. Its threshold for mapping large blocks rises to the size of each mapped block freed, so
// after one large body the next ones land in those arenas, which keep the memory: a burst of
// 4 MiB bodies left hundreds of MiB behind. A fixed threshold keeps every large block mapped,
// and it goes back to the system when it is freed.
constexpr int kMapThreshold = 128 * 1024;
void map_large_blocks() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kMapThreshold); });
}

// Descriptors are scarce once a new connection's number reaches this far below the limit. They
// are handed out lowest first, so a connection numbered n means n others are open; keeping
// the server's connections below the line leaves the rest of the process that many for its
// files and pipes, whoever holds the connections.
int descriptor_line() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<int>::max();
  const auto soft = static_cast<long long>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int>::max()));
  return static_cast<int>(soft - std::max(64LL, soft / 4));
}
// Connections kept at once, whatever the descriptors allow: each has a thread, and the soft
// descriptor limit may be raised far up (desktops allow 524,288), where clients without a token
// could otherwise take the threads that the user's every process needs.
constexpr int kMostConnections = 4096;
// How long accepting rests while descriptors are scarce.
constexpr int kScarceRestMs = 100;

enum class Wait { Ready, Timeout, Woken };

// Waits until fd is ready for `events`, the time runs out or wake_fd (an eventfd that is
// written once the server is gone) becomes readable.
Wait wait_fd(int fd, short events, int wake_fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return Wait::Timeout;
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Woken;  // poll itself failing: give up on this connection
    }
    if (n == 0) continue;  // the loop decides whether the deadline passed
    if (fds[1].revents) return Wait::Woken;
    if (fds[0].revents) return Wait::Ready;  // errors and hang-ups show in the next read or write
  }
}

// The socket as Beast's synchronous stream: non-blocking underneath, every wait bounded by the
// idle time and cut short when the server goes away.
class TimedStream {
 public:
  TimedStream(tcp::socket& socket, int wake_fd, std::chrono::milliseconds idle)
      : socket_(socket), wake_fd_(wake_fd), idle_(idle) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    return io(POLLIN, ec, [&] { return socket_.read_some(buffers, ec); });
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    error_code ec;
    const auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& ec) {
    return io(POLLOUT, ec, [&] { return socket_.write_some(buffers, ec); });
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    error_code ec;
    const auto n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  template <class Op>
  std::size_t io(short events, error_code& ec, Op op) {
    for (;;) {
      const std::size_t n = op();
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      switch (wait_fd(socket_.native_handle(), events, wake_fd_, idle_)) {
        case Wait::Ready:
          continue;
        case Wait::Timeout:
          ec = asio::error::timed_out;
          return 0;
        case Wait::Woken:
          ec = asio::error::operation_aborted;
          return 0;
      }
    }
  }

  tcp::socket& socket_;
  int wake_fd_;
  std::chrono::milliseconds idle_;
};

// IMF-fixdate, independent of the locale: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date() {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool has_close(const HeaderList& headers) {
  for (const auto& [name, value] : headers)
    if (beast::iequals(name, "connection") && beast::iequals(value, "close")) return true;
  return false;
}

bool expects_continue(const HeaderList& headers) {
  for (const auto& [name, value] : headers)
    if (beast::iequals(name, "expect")) return beast::iequals(value, "100-continue");
  return false;
}

bool has_field(const HeaderList& headers, beast::string_view field) {
  for (const auto& [name, value] : headers)
    if (beast::iequals(name, field)) return true;
  return false;
}

bool status_has_body(int status) { return status >= 200 && status != 204 && status != 304; }

// A request parser that keeps the head as it came (Beast's own message container regroups
// repeated header names) and stores the body into the memory its reader points it to.
class RequestParser : public bhttp::basic_parser<true> {
 public:
  std::string method, target;
  int version = 11;
  HeaderList headers;
  char* out = nullptr;  // where the next body bytes go
  std::size_t room = 0;

 private:
  void on_request_impl(bhttp::verb, beast::string_view m, beast::string_view t, int v, error_code&) override {
    method.assign(m.data(), m.size());
    target.assign(t.data(), t.size());
    version = v;
  }
  void on_response_impl(int, beast::string_view, int, error_code& ec) override { ec = bhttp::error::bad_version; }
  void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value, error_code&) override {
    headers.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, error_code& ec) override { return store(body, ec); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code& ec) override {
    return store(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t store(beast::string_view body, error_code& ec) {
    const std::size_t n = std::min(room, body.size());
    if (n > 0) std::memcpy(out, body.data(), n);
    out += n;
    room -= n;
    if (n < body.size()) ec = bhttp::error::need_buffer;
    return n;
  }
};

}  // namespace

struct Server::Core {
  ServerOptions options;
  asio::io_context io;  // owns the sockets; nothing runs on it, all I/O is synchronous
  tcp::acceptor acceptor{io};
  UniqueFd wake_fd;  // an eventfd, written once the server is gone
  Thread accept_thread;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Request>> queue;  // nullptr is the stop signal
  bool stopping = false;                       // the stop signal is queued: no more requests are taken
  bool done = false;                           // receive has reached the stop signal
  bool failed = false;                         // accepting failed for good
  bool closed = false;                         // the server is gone

  std::atomic<int> connections{0};  // open connections, counted by their records

  // The sockets of connections waiting for (or in the middle of) a request head: the ones to
  // close while descriptors are scarce, as none of them has shown a token yet. A connection
  // leaves the set before its socket closes, so every descriptor here is still its own.
  std::mutex heads_mutex;
  std::set<int> reading_head;

  void head_begins(int fd) {
    std::lock_guard lock(heads_mutex);
    reading_head.insert(fd);
  }
  void head_ends(int fd) {
    std::lock_guard lock(heads_mutex);
    reading_head.erase(fd);
  }
  // Ends every connection that is still sending a head: its thread sees the end of the stream
  // and closes it.
  void shed_heads() {
    std::lock_guard lock(heads_mutex);
    for (int fd : reading_head) ::shutdown(fd, SHUT_RDWR);
  }

  // Queues a request; when the queue takes no more, gives it back to be dropped (answered
  // 500) by the caller, outside the lock.
  std::unique_ptr<Request> push(std::unique_ptr<Request> request) {
    std::lock_guard lock(mutex);
    if (stopping || closed) return request;
    queue.push_back(std::move(request));
    changed.notify_all();
    return nullptr;
  }
};

struct Connection {
  Connection(std::shared_ptr<Server::Core> c, tcp::socket s) : core(std::move(c)), socket(std::move(s)) {
    core->connections.fetch_add(1);
  }
  ~Connection() { core->connections.fetch_sub(1); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  TimedStream stream() { return TimedStream(socket, core->wake_fd.get(), core->options.idle_timeout); }

  void finish(bool keep) {
    std::lock_guard lock(mutex);
    answered = true;
    keep_alive = keep;
    changed.notify_all();
  }

  // Writes one answer; gives whether the connection may serve another request.
  bool write_answer(bool head, int status, const HeaderList& headers, std::string body, bool close) {
    bhttp::response<bhttp::string_body> res;
    res.version(11);
    res.result(static_cast<unsigned>(status));
    for (const auto& [name, value] : headers) res.insert(name, value);
    if (close && !has_close(headers)) res.insert(bhttp::field::connection, "close");
    res.insert(bhttp::field::date, http_date());
    res.insert(bhttp::field::server, core->options.server_name);
    if (status_has_body(status))
      res.insert(bhttp::field::content_length, std::to_string(body.size()));
    else
      body.clear();
    res.body() = std::move(body);
    bhttp::response_serializer<bhttp::string_body> serializer(res);
    error_code ec;
    auto s = stream();
    if (head)
      bhttp::write_header(s, serializer, ec);
    else
      bhttp::write(s, serializer, ec);
    if (ec) broken = true;
    return !close && !broken;
  }

  std::shared_ptr<Server::Core> core;
  tcp::socket socket;
  beast::flat_buffer buffer;
  std::optional<RequestParser> parser;
  bool continue_sent = false;
  bool broken = false;

  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  bool keep_alive = false;
};

namespace {

void close_gracefully(Connection& c) {
  error_code ec;
  c.socket.shutdown(tcp::socket::shutdown_send, ec);
  if (!c.broken) {
    const auto deadline = std::chrono::steady_clock::now() + kLingerTime;
    std::size_t drained = 0;
    char scratch[4096];
    while (drained < kLingerBytes) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      TimedStream s(c.socket, c.core->wake_fd.get(), left);
      const auto n = s.read_some(asio::buffer(scratch), ec);
      if (ec || n == 0) break;
      drained += n;
    }
  }
  c.socket.close(ec);
}

void serve_connection(const std::shared_ptr<Connection>& c) {
  for (;;) {
    c->parser.emplace();
    c->parser->header_limit(kHeaderLimit);
    c->parser->body_limit(std::numeric_limits<std::uint64_t>::max());  // the body reader decides
    c->continue_sent = false;
    c->answered = false;
    error_code ec;
    auto stream = c->stream();
    const int fd = c->socket.native_handle();
    c->core->head_begins(fd);
    bhttp::read_header(stream, c->buffer, *c->parser, ec);
    c->core->head_ends(fd);
    if (ec) {
      // Garbage gets a plain refusal; a peer that went away or stayed silent gets nothing.
      if (ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() &&
          ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
        c->write_answer(false, ec == bhttp::error::header_limit ? 431 : 400, {}, "", true);
      break;
    }
    auto& p = *c->parser;
    // A transfer coding that does not end in chunked leaves the body's length unknown (the
    // parser would take the body as empty): its bytes must not be read as the next request.
    if (!p.chunked() && has_field(p.headers, "transfer-encoding")) {
      c->write_answer(false, 400, {}, "", true);
      break;
    }
    auto request = std::make_unique<Request>(c, std::move(p.method), std::move(p.target), std::move(p.headers));
    if (auto refused = c->core->push(std::move(request))) refused.reset();  // answered 500 now
    std::unique_lock lock(c->mutex);
    // While a request waits long for its answer, the thread gives back the stack its parsing
    // touched.
    if (!c->changed.wait_for(lock, kWaitBeforeStackRelease, [&] { return c->answered; })) {
      lock.unlock();
      release_unused_stack();
      lock.lock();
    }
    c->changed.wait(lock, [&] { return c->answered; });
    if (!c->keep_alive) break;
  }
  close_gracefully(*c);
}

void accept_loop(const std::shared_ptr<Server::Core>& core) {
  const int listen_fd = core->acceptor.native_handle();
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {core->wake_fd.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) return;  // the server is gone
    // While descriptors are scarce, or the server holds its most connections, the connections
    // still sending a head are closed and accepting rests a little, so that clients without a
    // token cannot take the process's last descriptors or threads; requests already being
    // served keep theirs.
    auto rest = [&core] {
      core->shed_heads();
      pollfd wake{core->wake_fd.get(), POLLIN, 0};
      return ::poll(&wake, 1, kScarceRestMs) > 0;  // woken: the server is gone
    };
    UniqueFd accepted(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) {
      const int e = errno;
      if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == ECONNABORTED || e == EPROTO) continue;
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
        if (rest()) return;
        continue;
      }
      break;
    }
    if (accepted.get() >= descriptor_line() || core->connections.load() >= kMostConnections) {
      accepted = UniqueFd();
      if (rest()) return;
      continue;
    }
    error_code ec;
    tcp::socket socket(core->io);
    socket.assign(tcp::v4(), accepted.get(), ec);
    if (ec) continue;
    (void)accepted.release();  // the socket's now
    socket.non_blocking(true, ec);
    if (ec) continue;  // the socket closes with its owner
    auto connection = std::make_shared<Connection>(core, std::move(socket));
    // With no thread for it, the connection is closed at once: the client sees a reset.
    (void)spawn_detached("http-connection", kConnectionStack, [connection] { serve_connection(connection); });
  }
  std::lock_guard lock(core->mutex);
  core->failed = true;
  core->changed.notify_all();
}

}  // namespace

Request::Request(std::shared_ptr<Connection> connection, std::string method, std::string target, HeaderList headers)
    : connection_(std::move(connection)),
      method_(std::move(method)),
      target_(std::move(target)),
      headers_(std::move(headers)) {}

Request::~Request() {
  if (answered_) return;
  answered_ = true;
  auto& c = *connection_;
  c.write_answer(beast::iequals(method_, "HEAD"), 500, {}, "", true);
  c.finish(false);
}

Result<std::string> Request::read_body(std::size_t limit) {
  auto& c = *connection_;
  auto& parser = *c.parser;
  if (c.broken) return Error{"the connection failed"};
  std::string out;
  if (!c.continue_sent && !parser.is_done() && parser.version >= 11 && expects_continue(headers_)) {
    c.continue_sent = true;
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    error_code ec;
    auto s = c.stream();
    asio::write(s, asio::buffer(kContinue, sizeof kContinue - 1), ec);
    if (ec) {
      c.broken = true;
      return Error{ec.message()};
    }
  }
  // A body of a stated length up to a chunk gets a buffer of just that size; others grow by
  // reads that grow with what came so far, so that small bodies never hold large buffers.
  const auto stated = parser.content_length_remaining();
  const std::size_t first = stated && *stated > 0 ? std::min<std::uint64_t>(*stated, kBodyChunk) : kFirstBodyChunk;
  while (!parser.is_done() && out.size() < limit) {
    const std::size_t want = std::min(out.empty() ? first : std::clamp(out.size(), kFirstBodyChunk, kBodyChunk),
                                      limit - out.size());
    const std::size_t old = out.size();
    out.resize(old + want);
    parser.out = out.data() + old;
    parser.room = want;
    error_code ec;
    auto s = c.stream();
    bhttp::read(s, c.buffer, parser, ec);
    if (ec == bhttp::error::need_buffer) ec = {};
    out.resize(old + want - parser.room);
    if (ec) {
      c.broken = true;
      return Error{ec.message()};
    }
  }
  if (out.capacity() > 2 * out.size() + kFirstBodyChunk) out.shrink_to_fit();
  return out;
}

void Request::respond(int status, const HeaderList& headers, std::string body) {
  if (answered_) return;
  answered_ = true;
  auto& c = *connection_;
  const bool close = c.broken || !c.parser->is_done() || !c.parser->keep_alive() || has_close(headers);
  const bool keep = c.write_answer(beast::iequals(method_, "HEAD"), status, headers, std::move(body), close);
  c.finish(keep);
}

Result<std::unique_ptr<Server>> Server::listen(std::uint16_t port, ServerOptions options) {
  map_large_blocks();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Error{std::strerror(errno)};
  const int one = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return Error{std::strerror(errno)};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Error{std::strerror(errno)};
  if (::listen(fd.get(), 128) != 0) return Error{std::strerror(errno)};
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return Error{std::strerror(errno)};

  auto core = std::make_shared<Core>();
  core->options = std::move(options);
  core->wake_fd = std::move(wake);
  error_code ec;
  core->acceptor.assign(tcp::v4(), fd.get(), ec);
  if (ec) return Error{ec.message()};
  (void)fd.release();  // the acceptor's now
  const auto bound = core->acceptor.local_endpoint(ec);
  if (ec) return Error{ec.message()};  // the acceptor closes the socket with the core
  std::unique_ptr<Server> server(new Server());
  server->port_ = bound.port();
  auto accepting = Thread::start("http-accept", kDefaultStack, [core] { accept_loop(core); });
  if (!accepting) return Error{accepting.error()};
  core->accept_thread = std::move(accepting.value());
  server->core_ = std::move(core);
  return server;
}

Server::~Server() {
  std::deque<std::unique_ptr<Request>> left;
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    left.swap(core_->queue);
    core_->changed.notify_all();
  }
  const std::uint64_t one = 1;
  (void)!::write(core_->wake_fd.get(), &one, sizeof one);
  core_->accept_thread.join();
  error_code ec;
  core_->acceptor.close(ec);
  left.clear();  // requests never handed out are answered 500
}

std::unique_ptr<Request> Server::receive() {
  std::unique_lock lock(core_->mutex);
  core_->changed.wait(lock, [&] { return core_->done || core_->failed || core_->closed || !core_->queue.empty(); });
  if (core_->done || core_->queue.empty()) return nullptr;
  auto next = std::move(core_->queue.front());
  core_->queue.pop_front();
  if (!next) core_->done = true;
  return next;
}

void Server::stop() {
  std::lock_guard lock(core_->mutex);
  if (core_->stopping) return;
  core_->stopping = true;
  core_->queue.push_back(nullptr);
  core_->changed.notify_all();
}

}  // namespace platform::httpd
