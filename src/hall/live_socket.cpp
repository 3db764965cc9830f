/*
 * Runs one WebSocket conversation between a game and the hall, from the upgrade request to the
 * close. After the handshake a session loops: it reads a message, hands it to the hall, queues the
 * answer, and reads again only once that answer is queued. The first message must carry the run's
 * token; after the hall accepts it, each message is a line of the replay. Pending asynchronous
 * operations hold the session by shared pointer, so it goes, with its socket and its `keep`, when
 * none is left.
 */
#include "hall/live_socket.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>

namespace sq::hall {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using json = nlohmann::json;

class LiveSession : public std::enable_shared_from_this<LiveSession> {
 public:
  LiveSession(beast::tcp_stream stream, std::string id, LiveHall& hall, LiveSocketLimits limits, std::shared_ptr<void> keep)
      : ws_(std::move(stream)), id_(std::move(id)), hall_(hall), limits_(std::move(limits)), keep_(std::move(keep)) {}

  void start(beast::http::request<beast::http::string_body> upgrade) {
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket's own timeouts take over
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = std::chrono::seconds(limits_.idleSeconds);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // A longer message fails the read, so onRead treats it as a lost connection.
    ws_.read_message_max(limits_.messageBytes);
    ws_.text(true);
    // The handshake's answer (101, or Beast's own refusal of a bad one) is
    // the hall's, marked as every other.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
      HttpResponse marks;
      addHallHeaders(marks);
      for (const auto& [name, value] : marks.headers) res.set(name, value);
    }));
    ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    // Taken before any parsing or queueing, so that the hall's own work does not count as lateness
    // of the line.
    const SteadyTime arrival = limits_.clock();
    if (ec) {
      // Zero means that no token was accepted here, so the hall has no connection to be told of.
      if (connection_) hall_.closed(id_, connection_, arrival);
      return;
    }
    std::string message = beast::buffers_to_string(buffer_.data());
    // Reads append to the buffer: without this the next message would begin with this one's text.
    buffer_.consume(buffer_.size());
    if (!connection_) return greet(message, arrival);
    // No read is pending while the pool works, so the run's lines stay in order; `arrival` goes
    // along, and a wait in the pool does not shift it.
    if (limits_.slowWork && message.starts_with("end")) {
      // The answer comes back to this connection's own executor: its
      // writes stay one at a time.
      limits_.slowWork([self = shared_from_this(), message = std::move(message), arrival] {
        bool ended = false;
        std::string answer = self->hall_.line(self->id_, self->connection_, message, arrival, ended);
        boost::asio::post(self->ws_.get_executor(), [self, answer = std::move(answer), ended]() mutable {
          self->answered(std::move(answer), ended);
        });
      });
      return;
    }
    bool ended = false;
    std::string answer = hall_.line(id_, connection_, message, arrival, ended);
    answered(std::move(answer), ended);
  }

  void answered(std::string answer, bool ended) {
    send(std::move(answer), ended);
    if (!ended) read();
  }

  // The first message: the run's token.
  void greet(const std::string& message, SteadyTime arrival) {
    // With exceptions off, bad JSON gives a discarded value, which fails the is_object test below.
    const json hello = json::parse(message, nullptr, false);
    if (!hello.is_object() || !hello.contains("token") || !hello["token"].is_string()) {
      send(json{{"error", "token"}, {"message", "the first message is {\"token\": \"...\"}"}}.dump(), true);
      return;
    }
    const LiveHall::Opened o = hall_.open(id_, hello["token"].get<std::string>(), arrival);
    if (o.status) {
      json refusal = json::parse(o.body, nullptr, false);
      refusal["status"] = o.status;
      send(refusal.dump(), true);
      return;
    }
    // From here on onRead takes messages as replay lines, and a lost connection is reported to the
    // hall.
    connection_ = o.connection;
    send(o.body, false);
    read();
  }

  // Answers go out in order, one write at a time; `last`: the connection
  // closes once this one is sent.
  void send(std::string text, bool last) {
    outbox_.push_back({std::move(text), last});
    // The front entry stays queued until its write completes, so a size of 1 means that nothing is
    // being written. A second answer makes it 2 and waits for the handler in write() to reach it.
    if (outbox_.size() == 1) write();
  }

  void write() {
    // The buffer only points at the front entry's text; a deque's push_back leaves that entry
    // where it is.
    ws_.async_write(boost::asio::buffer(outbox_.front().text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      const bool last = self->outbox_.front().last;
      self->outbox_.pop_front();
      if (last) {
        self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
        return;
      }
      if (!self->outbox_.empty()) self->write();
    });
  }

  struct Out {
    std::string text;
    bool last;
  };
  websocket::stream<beast::tcp_stream> ws_;
  std::string id_;
  LiveHall& hall_;
  LiveSocketLimits limits_;
  beast::flat_buffer buffer_;
  std::deque<Out> outbox_;
  std::uint64_t connection_ = 0;
  std::shared_ptr<void> keep_;
};

}  // namespace

std::optional<std::string> liveRunOfTarget(const std::string& target) {
  constexpr std::string_view prefix = "/api/live/", suffix = "/events";
  // 10 + 32 + 7 = 49 characters exactly, so a target with a query string after "/events" names no
  // run.
  if (target.size() != prefix.size() + 32 + suffix.size() || !target.starts_with(prefix) || !target.ends_with(suffix))
    return std::nullopt;
  const std::string id = target.substr(prefix.size(), 32);
  // Lowercase hex only: an id with "A" in it is refused.
  if (id.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return id;
}

void serveLiveSocket(beast::tcp_stream stream, beast::http::request<beast::http::string_body> upgrade, LiveHall& hall,
                     LiveSocketLimits limits, std::shared_ptr<void> keep) {
  const std::optional<std::string> id = liveRunOfTarget(std::string(upgrade.target()));
  if (!id) return;  // the caller checked; a connection for no run is dropped
  std::make_shared<LiveSession>(std::move(stream), *id, hall, std::move(limits), std::move(keep))->start(std::move(upgrade));
}

}  // namespace sq::hall
