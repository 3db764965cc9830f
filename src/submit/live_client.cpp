#include "submit/live_client.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace sq {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Where the run's WebSocket is: from the hall's URL and the run's id.
struct Target {
  bool secure = false;
  std::string host, port, hostHeader, path, token;
};

std::optional<Target> targetOf(const std::string& url, const LiveDeal& deal) {
  Target t;
  std::size_t at;
  if (url.starts_with("https://")) {
    t.secure = true;
    at = 8;
  } else if (url.starts_with("http://")) {
    at = 7;
  } else {
    return std::nullopt;
  }
  const std::size_t slash = url.find('/', at);
  t.hostHeader = url.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
  if (t.hostHeader.empty()) return std::nullopt;
  // host, host:port, [v6], [v6]:port
  std::string hostPart = t.hostHeader;
  t.port = t.secure ? "443" : "80";
  const std::size_t close = hostPart.rfind(']');
  const std::size_t colon = hostPart.rfind(':');
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    t.port = hostPart.substr(colon + 1);
    hostPart = hostPart.substr(0, colon);
  }
  if (hostPart.starts_with('[') && hostPart.ends_with(']')) hostPart = hostPart.substr(1, hostPart.size() - 2);
  t.host = hostPart;
  if (t.host.empty() || t.port.empty() || t.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  t.path = deal.prefix + "api/live/" + deal.id + "/events";
  t.token = deal.token;
  return t;
}

// One WebSocket to the hall, plain or over TLS, behind the few operations
// the run needs; its handlers run on the connection thread.
class Socket {
 public:
  virtual ~Socket() = default;
  using Done = std::function<void(beast::error_code)>;
  using Read = std::function<void(beast::error_code, std::string)>;
  // Resolves, connects, makes the TLS handshake for wss:// and the WebSocket's.
  virtual void open(Done done) = 0;
  virtual void write(std::string text, Done done) = 0;
  virtual void read(Read done) = 0;
  // Closes the socket at once (a connection given up): pending work ends in errors.
  virtual void cut() = 0;
};

template <class Stream>
class SocketOf final : public Socket, public std::enable_shared_from_this<SocketOf<Stream>> {
 public:
  static constexpr bool SECURE = !std::is_same_v<Stream, websocket::stream<beast::tcp_stream>>;

  template <class... Args>
  SocketOf(asio::io_context& io, Target target, Args&... args) : resolver_(io), ws_(io, args...), target_(std::move(target)) {}

  void open(Done done) override {
    auto self = this->shared_from_this();
    resolver_.async_resolve(target_.host, target_.port, [self, done](beast::error_code ec, tcp::resolver::results_type found) {
      if (ec) return done(ec);
      beast::get_lowest_layer(self->ws_).expires_after(std::chrono::seconds(10));
      beast::get_lowest_layer(self->ws_).async_connect(found, [self, done](beast::error_code ec, const tcp::endpoint&) {
        if (ec) return done(ec);
        // Each line is a small message sent at once: no waiting to gather more.
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
        if constexpr (SECURE) {
          auto& tls = self->ws_.next_layer();
          if (!SSL_set_tlsext_host_name(tls.native_handle(), self->target_.host.c_str()))
            return done(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
          tls.set_verify_callback(asio::ssl::host_name_verification(self->target_.host));
          tls.async_handshake(asio::ssl::stream_base::client, [self, done](beast::error_code ec) {
            if (ec) return done(ec);
            self->handshake(done);
          });
        } else {
          self->handshake(done);
        }
      });
    });
  }

  void write(std::string text, Done done) override {
    out_ = std::move(text);
    ws_.async_write(asio::buffer(out_), [self = this->shared_from_this(), done](beast::error_code ec, std::size_t) { done(ec); });
  }

  void read(Read done) override {
    ws_.async_read(buffer_, [self = this->shared_from_this(), done](beast::error_code ec, std::size_t) {
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      done(ec, std::move(text));
    });
  }

  void cut() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void handshake(Done done) {
    // The WebSocket's own timeouts from here: a hall that stops answering
    // (the hall pings and acknowledges, so a live path is never quiet this
    // long) counts as a dropped connection.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = std::chrono::seconds(6);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(64 * 1024);
    ws_.text(true);
    ws_.async_handshake(target_.hostHeader, target_.path, [self = this->shared_from_this(), done](beast::error_code ec) { done(ec); });
  }

  tcp::resolver resolver_;
  Stream ws_;
  Target target_;
  beast::flat_buffer buffer_;
  std::string out_;  // the message being written: it must outlive the write
};

using PlainSocket = SocketOf<websocket::stream<beast::tcp_stream>>;
using SecureSocket = SocketOf<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>;

std::string seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f s", s);
  return b;
}

}  // namespace

// The run's state, kept by the connection thread; `mutex_` guards what the
// game's thread looks at (whether the run is open or over, and its outcome).
class LiveConnection {
 public:
  LiveConnection(Target target, double resumeSeconds) : target_(std::move(target)), resumeSeconds_(resumeSeconds) {
    tls_.set_default_verify_paths();
    tls_.set_verify_mode(asio::ssl::verify_peer);
    thread_ = std::thread([this] { io_.run(); });
  }

  // Closes whatever connection is open (a run the hall has not ended then
  // counts as dropped there) and ends the thread.
  ~LiveConnection() {
    work_.reset();
    asio::post(io_, [this] {
      over_ = true;
      retry_.cancel();
      if (socket_) socket_->cut();
      socket_.reset();
      io_.stop();
    });
    thread_.join();
  }

  // Opens the first connection; false with `why` when the hall did not take it.
  bool begin(std::string& why) {
    asio::post(io_, [this] { connect(); });
    std::unique_lock lock(mutex_);
    signal_.wait(lock, [this] { return opened_ || finished_; });
    if (opened_) return true;
    why = failure_.empty() ? "the hall ended the run before it began" : failure_;
    return false;
  }

  void send(std::string line) {
    asio::post(io_, [this, line = std::move(line)]() mutable {
      lines_.push_back(std::move(line));
      pump();
    });
  }

  bool settled(double seconds) {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return finished_; });
  }

  LiveClient::Ending finish(bool ended) {
    LiveClient::Ending out;
    std::unique_lock lock(mutex_);
    // The hall verifies the whole run at its end, then stores it: a minute
    // is plenty for that, beside the time a dropped connection may take.
    const auto waitFor = std::chrono::duration<double>(ended ? resumeSeconds_ + 60 : 0);
    if (!signal_.wait_for(lock, waitFor, [this] { return finished_; })) {
      out.line = ended ? "the hall did not witness the run: it gave no verdict in time"
                       : "the hall did not witness the run: it stopped before its end";
      return out;
    }
    if (!outcome_) {
      out.line = "the hall did not witness the run: " + failure_;
      return out;
    }
    const json& o = *outcome_;
    const auto text = [](const json& j, const char* key) {
      return j.is_object() && j.contains(key) && j[key].is_string() ? printable(j[key].get<std::string>()) : std::string();
    };
    if (o.value("witnessed", false)) {
      const json result = o.contains("result") ? o["result"] : json();
      if (o.value("status", 0) == 201 && result.is_object()) {
        out.witnessed = true;
        out.line = "the hall witnessed the run: " + rankText(result.dump());
        if (result.contains("witnessedRank") && result["witnessedRank"].is_number_integer())
          out.line += "; rank " + std::to_string(result["witnessedRank"].get<int>()) + " among witnessed runs";
      } else {
        out.line = "the hall witnessed the run but could not store it: " + text(result, "message");
      }
      return out;
    }
    out.line = "the hall did not witness the run: " + text(o, "reason");
    if (!text(o, "rule").empty()) out.line += " (rule: " + text(o, "rule") + ")";
    return out;
  }

 private:
  // --- on the connection thread ---

  void connect() {
    std::shared_ptr<Socket> s;
    if (target_.secure) s = std::make_shared<SecureSocket>(io_, target_, tls_);
    else s = std::make_shared<PlainSocket>(io_, target_);
    socket_ = s;
    greeted_ = false;
    writing_ = false;
    s->open([this, s](beast::error_code ec) {
      if (s != socket_) return;
      if (ec) return lost(s, "could not connect to the hall: " + printable(ec.message()));
      s->write(json{{"token", target_.token}}.dump(), [this, s](beast::error_code ec) {
        if (s != socket_) return;
        if (ec) return lost(s, "the connection broke: " + printable(ec.message()));
        s->read([this, s](beast::error_code ec, std::string text) { greeted(s, ec, text); });
      });
    });
  }

  // The hall's first answer: how many lines it has, or why it refuses.
  void greeted(const std::shared_ptr<Socket>& s, beast::error_code ec, const std::string& text) {
    if (s != socket_) return;
    if (ec) return lost(s, "the connection broke: " + printable(ec.message()));
    const json hello = json::parse(text, nullptr, false);
    if (hello.is_object() && hello.contains("lines") && hello["lines"].is_number_unsigned()) {
      // A resume sends from the lines the hall has; the rest it never saw.
      sent_ = std::min<std::size_t>(hello["lines"].get<std::size_t>(), lines_.size());
      droppedAt_.reset();
      greeted_ = true;
      {
        std::lock_guard lock(mutex_);
        opened_ = true;
      }
      signal_.notify_all();
      readAnswers(s);
      pump();
      return;
    }
    const int status = hello.is_object() ? hello.value("status", 0) : 0;
    if (status == 503 || status == 421) return lost(s, "the hall could not take the run back (status " + std::to_string(status) + ")");
    if (hello.is_object() && hello.contains("outcome") && hello["outcome"].is_object()) return over(hello["outcome"], "");
    std::string message = hello.is_object() && hello.contains("message") && hello["message"].is_string()
                              ? printable(hello["message"].get<std::string>())
                              : "it refused the connection";
    end("the hall refused the run's connection: " + message);
  }

  void readAnswers(const std::shared_ptr<Socket>& s) {
    s->read([this, s](beast::error_code ec, std::string text) {
      if (s != socket_) return;
      if (ec) return lost(s, "the connection broke: " + printable(ec.message()));
      const json answer = json::parse(text, nullptr, false);
      if (answer.is_object() && answer.value("ended", false)) return over(answer, "");
      if (!answer.is_object() || !answer.contains("ack"))  // another connection took the run, say
        return lost(s, "the hall stopped taking this connection's lines");
      readAnswers(s);
    });
  }

  // Sends the next line not yet sent on this connection, one write at a time.
  void pump() {
    if (!socket_ || !greeted_ || writing_ || over_ || sent_ >= lines_.size()) return;
    writing_ = true;
    const std::shared_ptr<Socket> s = socket_;
    s->write(lines_[sent_], [this, s](beast::error_code ec) {
      if (s != socket_) return;
      writing_ = false;
      if (ec) return lost(s, "the connection broke: " + printable(ec.message()));
      ++sent_;
      pump();
    });
  }

  // The connection is gone: opened again while the hall still holds the run
  // (within its resume time of the drop), else the run is over for this side.
  void lost(const std::shared_ptr<Socket>& s, const std::string& why) {
    if (over_) return;
    s->cut();
    socket_.reset();
    greeted_ = false;
    writing_ = false;
    bool first;
    {
      std::lock_guard lock(mutex_);
      first = !opened_;
    }
    if (first) return end(why);  // never open: said before the game
    const Clock::time_point now = Clock::now();
    if (!droppedAt_) droppedAt_ = now;
    // A try must reach the hall before its window closes: the last one
    // starts two seconds short of it.
    if (now - *droppedAt_ > std::chrono::duration<double>(resumeSeconds_ - 2))
      return end("the connection was lost and could not be resumed within " + seconds(resumeSeconds_) + " (" + why + ")");
    retry_.expires_after(std::chrono::milliseconds(now == *droppedAt_ ? 50 : 500));
    retry_.async_wait([this](beast::error_code ec) {
      if (!ec && !over_) connect();
    });
  }

  // The run is over for this side: with the hall's outcome, or `why` there is none.
  void over(std::optional<json> outcome, const std::string& why) {
    std::lock_guard lock(mutex_);
    over_ = true;
    outcome_ = std::move(outcome);
    failure_ = why;
    finished_ = true;
    if (socket_) socket_->cut();
    socket_.reset();
    signal_.notify_all();
  }

  void end(const std::string& why) { over(std::nullopt, why); }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  asio::ssl::context tls_{asio::ssl::context::tls_client};
  asio::steady_timer retry_{io_};
  Target target_;
  double resumeSeconds_;

  // The connection thread's alone.
  std::deque<std::string> lines_;  // every line handed out so far
  std::size_t sent_ = 0;           // lines the hall has or was sent on this connection
  bool greeted_ = false;  // the current connection's token was taken: lines may go
  bool writing_ = false;
  bool over_ = false;
  std::shared_ptr<Socket> socket_;
  std::optional<Clock::time_point> droppedAt_;

  // Shared with the game's thread.
  std::mutex mutex_;
  std::condition_variable signal_;
  bool opened_ = false;    // the hall took the first connection
  bool finished_ = false;  // the run is over for this side: outcome_ or failure_ says how
  std::optional<json> outcome_;
  std::string failure_;

  std::thread thread_;  // last: it starts once everything above is made
};

std::unique_ptr<LiveClient> LiveClient::open(const std::string& url, const LiveDeal& deal, std::string& line) {
  const std::optional<Target> target = targetOf(url, deal);
  if (!target) {
    line = "cannot read the hall's address " + printable(url);
    return nullptr;
  }
  auto connection = std::make_unique<LiveConnection>(*target, deal.resumeSeconds);
  std::string why;
  if (!connection->begin(why)) {
    line = why + " (the hall at " + printable(url) + ")";
    return nullptr;
  }
  return std::unique_ptr<LiveClient>(new LiveClient(std::move(connection)));
}

LiveClient::LiveClient(std::unique_ptr<LiveConnection> connection) : connection_(std::move(connection)) {}
LiveClient::~LiveClient() = default;

void LiveClient::send(std::string line) { connection_->send(std::move(line)); }

bool LiveClient::settled(double seconds) { return connection_->settled(seconds); }

LiveClient::Ending LiveClient::finish(bool ended) { return connection_->finish(ended); }

}  // namespace sq
