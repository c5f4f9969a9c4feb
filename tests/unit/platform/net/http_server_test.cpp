/*
 * Drives the HTTP server over real loopback sockets: a raw client writes request bytes, the test
 * takes the parsed request from receive(), answers it, and compares the bytes that come back.
 * Because the client does no HTTP parsing, malformed, half-sent and oddly coded requests can be
 * sent as they are. Each test listens on its own free port. The tests cover parsing and answer
 * headers, when a connection is kept or closed, timeouts, and what stays usable after the server
 * is stopped or destroyed.
 */
#include "platform/net/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using platform::httpd::Request;
using platform::httpd::Server;
using namespace std::chrono_literals;

// A blocking client connection to 127.0.0.1 with a read timeout.
class Client {
 public:
  // A failed connect is recorded and not reported, because one test expects the connection to be
  // refused.
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& data) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL), (ssize_t)data.size());
  }
  // Everything until `until` appears, the peer closes, or the time runs out.
  std::string read(const std::string& until = "", std::chrono::milliseconds timeout = 5s) {
    // One deadline covers the whole read, and the time left is worked out anew on each turn, so
    // data trickling in cannot stretch the wait. With an empty `until` the loop ends only on
    // close, on a poll failure or at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (until.empty() || got_.find(until) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as
      // closed by the peer.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got_.append(buf, static_cast<std::size_t>(n));
    }
    // Hands over all that has arrived, including bytes behind `until`, so a later read starts
    // empty. The clear() is needed because a moved-from string has no guaranteed content.
    std::string out = std::move(got_);
    got_.clear();
    return out;
  }
  // Reads on to the end of the stream and throws the data away, so take the answer with read()
  // before calling this.
  bool closed_by_peer(std::chrono::milliseconds timeout = 5s) {
    read("", timeout);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string got_;
};

// Port 0 lets the system pick a free port, which the tests then ask for with port(). Inside this
// namespace the name hides the socket call of the same name.
std::unique_ptr<Server> listen(std::chrono::milliseconds idle = 30s) {
  platform::httpd::ServerOptions options;
  options.server_name = "test-server/1";
  options.idle_timeout = idle;
  auto server = Server::listen(0, options);
  EXPECT_TRUE(server) << (server ? "" : server.error().message);
  return std::move(server).value();
}

TEST(HttpServer, RequestPartsAnswerHeadersAndKeepAlive) {
  auto server = listen();
  ASSERT_NE(server->port(), 0);
  Client c(server->port());
  // The odd method case, the escaped slash, the empty query part and the repeated X-B must all
  // come through unchanged, with the headers in the order sent.
  c.send("dElEtE /a%2Fb?x=1&&y HTTP/1.1\r\nHost: h\r\nX-B: 2\r\nx-a: 1\r\nX-B: 3\r\nContent-Length: 3\r\n\r\nabc");
  auto req = server->receive();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method(), "dElEtE");
  EXPECT_EQ(req->target(), "/a%2Fb?x=1&&y");
  const platform::httpd::HeaderList want = {
      {"Host", "h"}, {"X-B", "2"}, {"x-a", "1"}, {"X-B", "3"}, {"Content-Length", "3"}};
  EXPECT_EQ(req->headers(), want);
  auto body = req->read_body(100);
  ASSERT_TRUE(body);
  EXPECT_EQ(body.value(), "abc");
  req->respond(201, {{"X-One", "1"}, {"X-Two", "2"}}, "hello");
  const auto answer = c.read("hello");
  // The answer's own headers come first, then Date, Server and Content-Length.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 201 Created\r\nX-One: 1\r\nX-Two: 2\r\nDate: ")) << answer;
  EXPECT_NE(answer.find(" GMT\r\nServer: test-server/1\r\nContent-Length: 5\r\n\r\nhello"), std::string::npos)
      << answer;

  // The same connection serves the next request; a 204 carries no Content-Length.
  c.send("POST /next HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
  req = server->receive();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->target(), "/next");
  req->respond(204, {}, "");
  const auto second = c.read("\r\n\r\n");
  EXPECT_TRUE(second.starts_with("HTTP/1.1 204 No Content\r\n")) << second;
  EXPECT_EQ(second.find("Content-Length"), std::string::npos) << second;
}

TEST(HttpServer, ContinueOnlyWhenAsked) {
  auto server = listen();
  Client c(server->port());
  c.send("POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  auto req = server->receive();
  ASSERT_TRUE(req);
  // read_body waits for four bytes that the client sends only after it has seen the 100, so the
  // read needs a thread of its own; on one thread both sides would wait for each other.
  std::thread reader([&] {
    auto body = req->read_body(10);
    EXPECT_TRUE(body && body.value() == "data");
    req->respond(200, {}, "ok");
  });
  // The exact comparison also shows that no part of the final answer came along with the interim
  // one.
  EXPECT_EQ(c.read("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  c.send("data");
  EXPECT_NE(c.read("ok").find("200 OK"), std::string::npos);
  // The thread uses req by reference, so it must have ended before req is assigned again below.
  reader.join();

  c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi");
  req = server->receive();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->read_body(10).value(), "hi");
  req->respond(200, {}, "");
  // Without Expect the first bytes back are the final status, with no 100 before it.
  EXPECT_TRUE(c.read("\r\n\r\n").starts_with("HTTP/1.1 200"));
}

TEST(HttpServer, CloseRules) {
  auto server = listen();
  // A body not read to its end closes the connection, with Connection: close added.
  {
    Client c(server->port());
    c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n0123456789");
    auto req = server->receive();
    // Four of ten bytes are taken. On a connection kept open the remaining 456789 would be read as
    // the start of the next request.
    EXPECT_EQ(req->read_body(4).value(), "0123");
    req->respond(413, {}, "");
    const auto answer = c.read("\r\n\r\n");
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(c.closed_by_peer());
  }
  // The client's Connection: close, and an answer's own.
  for (const char* request :
       {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", "GET / HTTP/1.1\r\nHost: h\r\n\r\n"}) {
    Client c(server->port());
    c.send(request);
    auto req = server->receive();
    req->respond(200, {{"Connection", "close"}}, "x");
    const auto answer = c.read("x");
    // The first and the last occurrence fall on the same position unless the header is repeated,
    // as it would be if the server added its own to the answer's.
    EXPECT_EQ(answer.find("Connection: close"), answer.rfind("Connection: close")) << "one header only: " << answer;
    EXPECT_TRUE(c.closed_by_peer());
  }
  // HEAD gets the headers without the body.
  {
    Client c(server->port());
    c.send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n");
    auto req = server->receive();
    req->respond(405, {}, "body");
    const auto answer = c.read("\r\n\r\n", 1s);
    // The length is the four bytes of the body that was held back, and the blank line follows it
    // directly.
    EXPECT_NE(answer.find("Content-Length: 4\r\n\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("body"), std::string::npos) << answer;
  }
}

TEST(HttpServer, BodyLengthFromTransferCodings) {
  auto server = listen();
  // A chunked body is read whole.
  {
    Client c(server->port());
    // Chunks of 3 and 2 bytes, then the zero chunk that ends the body: abc and de give abcde.
    c.send("POST /chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    auto req = server->receive();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->read_body(100).value(), "abcde");
    req->respond(200, {}, "");
    EXPECT_TRUE(c.read("\r\n\r\n").starts_with("HTTP/1.1 200 "));
  }
  // Any other transfer coding leaves the body's length unknown: 400 and the connection closed,
  // and the body is never taken for a request of its own.
  for (const char* coding : {"gzip", "chunked, chunked", "chunked, gzip", "identity"}) {
    Client c(server->port());
    c.send(std::string("POST /coded HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: ") + coding +
           "\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n");
    const auto answer = c.read("\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << coding << ": " << answer;
    EXPECT_TRUE(c.closed_by_peer()) << coding;
  }
  Client c(server->port());
  c.send("GET /after HTTP/1.1\r\nHost: h\r\n\r\n");
  auto req = server->receive();
  ASSERT_TRUE(req);
  // Requests come out in order of arrival, so a /smuggled taken from one of the refused
  // connections would have come out here instead.
  EXPECT_EQ(req->target(), "/after");
}

TEST(HttpServer, DroppedRequestIs500) {
  auto server = listen();
  Client c(server->port());
  c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\nx");
  // Destroying the request without an answer is what makes the server send the 500.
  server->receive().reset();
  const auto answer = c.read("\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << answer;
  EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(c.closed_by_peer());
}

TEST(HttpServer, GarbageSilenceAndHalfRequests) {
  // The short idle limit lets the timeouts below happen within the 3 s the client waits.
  auto server = listen(300ms);
  {
    Client c(server->port());
    c.send("\x01\x02 nonsense\r\n\r\n");
    EXPECT_TRUE(c.read("\r\n\r\n").starts_with("HTTP/1.1 400 "));
    EXPECT_TRUE(c.closed_by_peer());
  }
  {
    Client silent(server->port());
    EXPECT_TRUE(silent.closed_by_peer(3s)) << "an idle connection is closed";
  }
  {
    Client half(server->port());
    half.send("POST / HTTP/1.1\r\nHo");
    EXPECT_TRUE(half.closed_by_peer(3s)) << "a half-sent head is closed";
  }
  {
    // A body that stops coming fails the read; the server answers nothing more for it.
    Client c(server->port());
    c.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n01");
    auto req = server->receive();
    // The client stays connected here with 2 of 10 bytes sent, so it is the missing data, not a
    // close, that ends the read.
    EXPECT_FALSE(req->read_body(100));
  }
  {
    // Waiting for the answer is not idle.
    Client c(server->port());
    c.send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
    auto req = server->receive();
    // Three times the idle limit of 300 ms, so a timer still running while the request is being
    // handled would have closed the connection.
    std::this_thread::sleep_for(900ms);
    req->respond(200, {}, "late");
    EXPECT_NE(c.read("late").find("200 OK"), std::string::npos);
  }
  // None of it stopped the server.
  Client c(server->port());
  c.send("GET /after HTTP/1.1\r\nHost: h\r\n\r\n");
  auto req = server->receive();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->target(), "/after");
}

TEST(HttpServer, StopHandsOutQueuedRequestsFirst) {
  auto server = listen();
  Client a(server->port());
  a.send("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
  // Wait until the request is queued, then stop behind it.
  for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(5ms);
  // By now 200 waits of 5 ms, about a second, have passed. Had the request not been queued before
  // the stop, it would get a 500 instead of being handed out.
  server->stop();
  auto first = server->receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target(), "/a");
  // Once the queue is empty, receive() on a stopped server returns nothing at once, and does so on
  // repeated calls.
  EXPECT_FALSE(server->receive());
  EXPECT_FALSE(server->receive());
  // Later requests are answered 500 at once; the one handed out can still be answered.
  Client b(server->port());
  b.send("GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(b.read("\r\n\r\n").starts_with("HTTP/1.1 500 "));
  first->respond(200, {}, "a");
  EXPECT_NE(a.read("\r\n\r\na").find("200 OK"), std::string::npos);
}

TEST(HttpServer, SocketClosesWithTheLastReference) {
  auto server = listen();
  const auto port = server->port();
  Client idle(port);
  ASSERT_TRUE(idle.connected());
  // Declared outside the block, so the request object still exists, though answered, when the port
  // is taken again below.
  std::unique_ptr<Request> kept;
  {
    Client c(port);
    c.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    kept = server->receive();
    server.reset();
    // The listening socket is already gone although a request is still held.
    EXPECT_FALSE(Client(port).connected());
    EXPECT_TRUE(idle.closed_by_peer()) << "idle connections end with the server";
    kept->respond(200, {}, "still");  // a request handed out outlives the server
    EXPECT_NE(c.read("still").find("200 OK"), std::string::npos);
  }
  // The port can be taken again at once.
  auto again = Server::listen(port);
  EXPECT_TRUE(again) << (again ? "" : again.error().message);
}

TEST(HttpServer, ListenFailsOnATakenPort) {
  auto server = listen();
  auto second = Server::listen(server->port());
  ASSERT_FALSE(second);
  // The message is the bare system text for the error. The first server must stay alive up to here
  // to keep the port taken.
  EXPECT_EQ(second.error().message, "Address already in use");
}

}  // namespace
