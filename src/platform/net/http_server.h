#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (Boost.Beast over Asio sockets, kept out of this header).
//
// The server accepts connections on its own thread and parses each request head on a thread of
// the connection; parsed requests wait in one queue that `receive` hands out. Whoever takes a
// request reads its body and answers it, from any thread; the connection thread meanwhile waits
// and then serves the next request of a kept-alive connection. A connection that sends nothing
// for the idle time while the server waits for a request head or body is closed; a request
// waiting for its answer is not idle. While descriptors are scarce, or 4,096 connections are
// open, a new connection is closed at once and those still sending a head are ended.
//
// The listening socket closes when the last reference to the server is released; requests
// already handed out can still be answered after that.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform::httpd {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Connection;

class Request {
 public:
  Request(std::shared_ptr<Connection> connection, std::string method, std::string target, HeaderList headers);
  // A request dropped without an answer is answered 500 with an empty body.
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  const std::string& method() const { return method_; }   // as sent, any token
  const std::string& target() const { return target_; }   // exactly as sent
  const HeaderList& headers() const { return headers_; }  // in the order received

  // Reads the body until its end or until `limit` bytes, whichever comes first; sends the
  // interim 100 Continue first when the client asked for it. Fails when the connection fails,
  // the client stays silent for the idle time, or the body is malformed.
  Result<std::string> read_body(std::size_t limit);

  // The one answer. Adds Date, Server and Content-Length (none for 1xx, 204 and 304) after the
  // given headers. The connection is kept for the next request by HTTP/1.1 rules: it closes
  // when the client asked for it, the answer has `Connection: close`, or the body was not read
  // to its end (then `Connection: close` is added). Write errors are ignored. Later calls do
  // nothing.
  void respond(int status, const HeaderList& headers, std::string body);

 private:
  std::shared_ptr<Connection> connection_;
  std::string method_, target_;
  HeaderList headers_;
  bool answered_ = false;
};

struct ServerOptions {
  std::string server_name;  // the value of the Server header, the caller's product token
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
};

class Server {
 public:
  // Listens on 127.0.0.1:port: a close-on-exec socket with SO_REUSEADDR and a backlog of 128.
  // Fails with the system's text when any step fails (nothing stays open then).
  static Result<std::unique_ptr<Server>> listen(std::uint16_t port, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port read back from the bound socket.
  std::uint16_t port() const { return port_; }

  // The next request, waiting as long as needed; nullptr once the stop signal is reached or
  // accepting failed for good.
  std::unique_ptr<Request> receive();

  // The stop signal, queued behind the requests already waiting: `receive` hands those out
  // first and then gives nullptr. Requests parsed after it are answered 500 at once.
  void stop();

  struct Core;

 private:
  Server() = default;
  std::shared_ptr<Core> core_;
  std::uint16_t port_ = 0;
};

}  // namespace platform::httpd
