#include "hall/hall_frontdoor.h"

#include "hall/hall_pool.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace sq::hall {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool HttpRequest::hasHeader(const std::string& lowerName) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lowerName; });
}

std::string HttpRequest::header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return "";
}

// Every answer says the hall is here, the page's files too: the page asks
// for its own address (which any static host serves) and looks for this,
// so that without the hall it never requests a path that is not there.
void addHallHeaders(HttpResponse& response) {
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("X-Shimmerquestling-Hall", "api/");
}

namespace {

std::string lower(beast::string_view s) {
  std::string out(s.data(), s.size());
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string errorBody(const std::string& error, const std::string& message) {
  // The service's own refusals are JSON; these are too, in the same shape.
  return "{\"error\":\"" + error + "\",\"message\":\"" + message + "\"}";
}

HttpResponse refusal(int status, const std::string& error, const std::string& message) {
  HttpResponse r;
  r.status = status;
  r.body = errorBody(error, message);
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  addHallHeaders(r);
  return r;
}

// The answer to a connection past the limits, written whole in one go.
std::string busyAnswer() {
  HttpResponse r;
  addHallHeaders(r);
  std::string text = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nConnection: close\r\nContent-Length: 0\r\n";
  for (const auto& [name, value] : r.headers) text += name + ": " + value + "\r\n";
  return text + "\r\n";
}

}  // namespace

struct FrontDoor::State : std::enable_shared_from_this<FrontDoor::State> {
  FrontDoorLimits limits;
  Handler handler;
  Preflight preflight;
  Logger logger;
  Upgrade upgrade;
  // One event loop a thread, each with the connections it was given: no
  // loop is shared between threads, so no lock is taken on the way from a
  // socket to its handler (a loop shared by all threads spent most of its
  // time in that lock: 87 k reads a second of a board kept ready, at 16
  // clients, against 226 k with a loop a thread).
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::size_t nextLoop = 0;
  // Connections turned away, told in the log once a second at most (a
  // flood must not become a flood of log lines). The accept loop alone
  // touches these.
  std::size_t turnedAway = 0;
  std::chrono::steady_clock::time_point lastToldAway{};
  std::atomic<bool> stopping{false};
  std::unique_ptr<tcp::acceptor> acceptor;
  int threads = 1;
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> inHand{0};  // requests read whose answers are not yet sent
  std::mutex addressesMutex;
  std::unordered_map<std::string, std::size_t> perAddress;

  // Takes a place for a new connection from `address`; false when the hall
  // or that address holds all it may.
  bool admit(const std::string& address) {
    std::lock_guard lock(addressesMutex);
    if (open.load() >= limits.connections) return false;
    std::size_t& n = perAddress[address];
    if (n >= limits.connectionsPerAddress) return false;
    ++n;
    ++open;
    return true;
  }
  void leave(const std::string& address) {
    std::lock_guard lock(addressesMutex);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    --open;
  }

  void accept();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<FrontDoor::State> door, tcp::socket socket, std::string peer)
      : door_(std::move(door)), stream_(std::move(socket)), peer_(std::move(peer)) {}
  ~Connection() { door_->leave(peer_); }

  void start() { readHeader(); }
  template <class F>
  void post(F f) {
    asio::post(stream_.get_executor(), std::move(f));
  }

 private:
  using Parser = http::request_parser<http::string_body>;

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(door_->limits.headerBytes));
    parser_->body_limit(door_->limits.bodyBytes);
    request_ = HttpRequest{};
    request_.peer = peer_;
    // One deadline for the whole request: the wait for it, its headers and
    // its body. A byte now and then does not move it.
    stream_.expires_after(std::chrono::seconds(door_->limits.requestSeconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    started_ = std::chrono::steady_clock::now();
    if (ec) return refuseRead(ec);
    const auto& h = parser_->get();
    request_.method = std::string(h.method_string());
    request_.target = std::string(h.target());
    std::size_t lines = 0, lengths = 0, encodings = 0;
    for (const auto& field : h) {
      ++lines;
      const std::string name = lower(field.name_string());
      if (name == "content-length") lengths += 1 + std::count(field.value().begin(), field.value().end(), ',');
      if (name == "transfer-encoding") ++encodings;
      request_.headers.emplace_back(name, std::string(field.value()));
    }
    if (lines > door_->limits.headerLines)
      return finish(refusal(431, "header-too-large",
                            "the request has more than " + std::to_string(door_->limits.headerLines) + " header lines"),
                    true);
    // A message's length is told one way only: two lengths, or a length
    // with a transfer coding, could be read two ways by two readers.
    if (lengths > 1 || (lengths && encodings))
      return finish(refusal(400, "bad-framing", "the request states its length more than one way"), true);
    if (encodings && !parser_->chunked())
      return finish(refusal(400, "bad-framing", "a request's transfer coding ends in chunked"), true);
    if (door_->upgrade.take && beast::websocket::is_upgrade(h) && door_->upgrade.wants(request_.target)) {
      // The connection keeps its place (this object, its stream moved out)
      // until the upgraded one lets it go.
      stream_.expires_never();
      auto self = shared_from_this();
      door_->upgrade.take(std::move(stream_), parser_->release(), self);
      return;
    }
    headOnly_ = request_.method == "HEAD";
    HttpResponse early;
    if (door_->preflight && door_->preflight(request_, early)) {
      // The body is not read: the connection cannot go on after it.
      return finish(std::move(early), !parser_->is_done());
    }
    if (parser_->is_done()) return dispatch();
    if (beast::iequals(h[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      return asio::async_write(stream_, asio::buffer(*cont), [self = shared_from_this(), cont](beast::error_code e, std::size_t) {
        if (e) return;
        self->readBody();
      });
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->refuseRead(ec);
      self->dispatch();
    });
  }

  // A request that could not be read: answered when it can say why, and
  // the connection closed.
  void refuseRead(beast::error_code ec) {
    if (request_.method.empty()) request_.method = "-";
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      if (ec == beast::error::timeout && (parser_->got_some() || buffer_.size() > 0)) {
        log(refusal(408, "timeout", "the request took longer than it may"));
      }
      return close();
    }
    if (ec == http::error::header_limit)
      return finish(refusal(431, "header-too-large",
                            "the request's headers are larger than " +
                                std::to_string(door_->limits.headerBytes / 1024) + " KiB"),
                    true);
    if (ec == http::error::body_limit)
      return finish(refusal(413, "too-large",
                            "the body is larger than " + std::to_string(door_->limits.bodyBytes / 1024) +
                                " KiB, which no replay needs"),
                    true);
    finish(refusal(400, "bad-request", "the request cannot be read"), true);
  }

  void dispatch() {
    ++door_->inHand;
    answering_ = true;
    request_.body = std::move(parser_->get().body());
    keepAlive_ = parser_->get().keep_alive();
    // The handler may answer from another thread: the answer comes back to
    // this connection's strand.
    door_->handler(request_, [self = shared_from_this()](HttpResponse r) {
      // At once when answered on the connection's own loop, else queued to it.
      asio::dispatch(self->stream_.get_executor(),
                     [self, r = std::move(r)]() mutable { self->finish(std::move(r), !self->keepAlive_); });
    });
  }

  void log(const HttpResponse& r) {
    if (!door_->logger) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    door_->logger(request_, r, ms);
  }

  void finish(HttpResponse r, bool closing) {
    log(r);
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(r.status));
    for (auto& [name, value] : r.headers) res->insert(name, value);
    const std::size_t length = r.body.size();
    if (!headOnly_) res->body() = std::move(r.body);
    res->keep_alive(!closing);
    if (r.status != 304 && r.status != 204 && !(r.status >= 100 && r.status < 200)) res->content_length(length);
    // HEAD: the length the body would have, and no body.
    if (headOnly_) res->set(http::field::content_length, std::to_string(length));
    // A large answer (the page's program) may take a slow link a while; a
    // client that takes less than 32 KiB a second is cut off.
    stream_.expires_after(std::chrono::seconds(door_->limits.writeSeconds + static_cast<long>(length / 32768)));
    http::async_write(stream_, *res, [self = shared_from_this(), res, closing](beast::error_code ec, std::size_t) {
      if (self->answering_) {
        self->answering_ = false;
        --self->door_->inHand;
      }
      if (ec || closing || self->door_->stopping) return self->close();
      self->headOnly_ = false;
      self->readHeader();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  std::shared_ptr<FrontDoor::State> door_;
  beast::tcp_stream stream_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  HttpRequest request_;
  bool keepAlive_ = true;
  bool headOnly_ = false;
  bool answering_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

void FrontDoor::State::accept() {
  asio::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor->async_accept(loop, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      beast::error_code e;
      const auto remote = socket.remote_endpoint(e);
      if (!e) {
        auto address = remote.address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
          address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        std::string peer = address.to_string();
        if (self->admit(peer)) {
          socket.set_option(tcp::no_delay(true), e);
          auto connection = std::make_shared<Connection>(self, std::move(socket), std::move(peer));
          connection->post([connection] { connection->start(); });  // on the loop it was given
        } else {
          // Told in one non-blocking write, never waited on: a flood of
          // connections costs the hall no more than this.
          static const std::string busy = busyAnswer();
          socket.non_blocking(true, e);
          socket.write_some(asio::buffer(busy), e);
          socket.close(e);
          ++self->turnedAway;
          const auto now = std::chrono::steady_clock::now();
          if (self->logger && now - self->lastToldAway >= std::chrono::seconds(1)) {
            HttpRequest r;
            r.method = "-";
            r.peer = peer;
            HttpResponse answer;
            answer.status = 503;
            answer.note = "over the connection limits: " + std::to_string(self->turnedAway) +
                          " connections turned away since the last such line (this address among them)";
            self->logger(r, answer, 0);
            self->turnedAway = 0;
            self->lastToldAway = now;
          }
        }
      }
    } else if (ec == asio::error::no_descriptors) {
      // Out of file descriptors: wait a moment rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    self->accept();
  });
}

FrontDoor::FrontDoor(FrontDoorLimits limits, Handler handler, Preflight preflight, Logger logger)
    : state_(std::make_shared<State>()) {
  state_->limits = limits;
  state_->handler = std::move(handler);
  state_->preflight = std::move(preflight);
  state_->logger = std::move(logger);
  const unsigned cores = usableCores();
  state_->threads = limits.ioThreads > 0 ? limits.ioThreads : static_cast<int>(std::min(16u, cores));
  for (int i = 0; i < state_->threads; ++i) {
    state_->loops.push_back(std::make_unique<asio::io_context>(1));
    state_->keepRunning.push_back(asio::make_work_guard(*state_->loops.back()));
  }
  state_->acceptor = std::make_unique<tcp::acceptor>(*state_->loops[0]);
}

FrontDoor::~FrontDoor() {
  for (auto& loop : state_->loops) loop->stop();
}

bool FrontDoor::bind(const std::string& address, int port, std::string& why) {
  beast::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) {
    why = address + " is not an IP address";
    return false;
  }
  const tcp::endpoint at(ip, static_cast<unsigned short>(port));
  auto& a = *state_->acceptor;
  a.open(at.protocol(), ec);
  // SO_REUSEADDR lets a restarted hall bind while the old connections wind
  // down; it never lets two listeners share a port (SO_REUSEPORT would).
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(at, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    why = ec == asio::error::address_in_use
              ? "port " + std::to_string(port) + " on " + address + " is taken by another process"
              : "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    beast::error_code ignored;
    a.close(ignored);
    return false;
  }
  return true;
}

int FrontDoor::port() const {
  beast::error_code ec;
  return state_->acceptor->local_endpoint(ec).port();
}

int FrontDoor::ioThreads() const { return state_->threads; }

std::size_t FrontDoor::openConnections() const { return state_->open.load(); }

void FrontDoor::setUpgrade(Upgrade upgrade) { state_->upgrade = std::move(upgrade); }

void FrontDoor::run() {
  asio::post(*state_->loops[0], [s = state_] { s->accept(); });
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < state_->loops.size(); ++i) others.emplace_back([this, i] { state_->loops[i]->run(); });
  state_->loops[0]->run();
  for (auto& t : others) t.join();
}

void FrontDoor::stop() {
  // No new connections; the requests in hand are answered (for at most
  // 10 s), then the loops end.
  state_->stopping = true;
  asio::post(*state_->loops[0], [s = state_] {
    beast::error_code ignored;
    s->acceptor->close(ignored);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (state_->inHand.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (auto& loop : state_->loops) loop->stop();
}

}  // namespace sq::hall
