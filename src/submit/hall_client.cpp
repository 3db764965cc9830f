/*
 * Turns a hall's address, a player's name and a replay into HTTP requests with JSON bodies, and
 * turns the replies into one line for the player. A name check with a health request can come
 * before a game, a finished run is posted whole, and a live run is asked for up front, its id,
 * token and path prefix then serving the WebSocket client. No state is kept between calls: a call
 * makes its own client and fills a result whose success flag stays false until the reply has
 * passed its checks. Connection errors, refusals and exceptions end as text in that result.
 */
#include "submit/hall_client.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "hall/hall_names.h"

namespace sq {

// Control characters (C0, DEL and the C1 range, as bytes or as UTF-8)
// become '?', so no text from the network can steer the terminal.
std::string printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // A C1 character in UTF-8 takes two bytes, such as C2 85. One '?' stands for the pair, and
      // the extra step of i keeps the second byte from going out alone.
      out += '?';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

std::string seconds(int s) { return std::to_string(s) + " s"; }

// Why the run never reached the hall, in the player's words rather than the
// HTTP library's names for its errors.
std::string unreached(httplib::Error error, const std::string& url) {
  const std::string hall = "the hall at " + printable(url);
  switch (error) {
    case httplib::Error::Connection: return "could not connect to " + hall;
    case httplib::Error::ConnectionTimeout: return hall + " did not answer in time";
    case httplib::Error::BindIPAddress: return "could not use this machine's address to reach " + hall;
    case httplib::Error::Read: return "the connection to " + hall + " broke before its answer came";
    case httplib::Error::Write: return "the connection to " + hall + " broke while the run was sent";
    case httplib::Error::ExceedRedirectCount: return hall + " sent the run on to other addresses too many times";
    case httplib::Error::Canceled: return "sending the run to " + hall + " was cancelled";
    case httplib::Error::SSLConnection: return "could not make a secure connection to " + hall;
    case httplib::Error::SSLLoadingCerts: return "could not load this system's certificates to check " + hall;
    case httplib::Error::SSLServerVerification: return "the hall's certificate could not be verified (" + printable(url) + ")";
    case httplib::Error::Compression: return hall + " sent an answer that could not be unpacked";
    default: return "cannot reach " + hall;
  }
}


// A stored run's time and rank as the hall answered them (the answer of
// POST api/runs): "41 s, rank 3 on standard board 4242", or the player's
// better time that keeps its rank.
std::string rankText(const nlohmann::json& answer) {
  // A missing key or a value of another type gives an empty string, since get<std::string>() would
  // throw on a number or null.
  const auto text = [&](const char* key) {
    return answer.contains(key) && answer[key].is_string() ? printable(answer[key].get<std::string>()) : std::string();
  };
  const auto number = [&](const nlohmann::json& j, const char* key) {
    return j.contains(key) && j[key].is_number_integer() ? j[key].get<int>() : 0;
  };
  // A standard game's board by its number, a date's by its date; a
  // machine-paced run's is one of the machine boards.
  std::string board = text("board") == "standard" ? "the standard board" : "the board of " + text("board");
  // An integer boardNumber overrides the wording chosen above, so 4242 gives "standard board 4242"
  // whatever "board" says.
  if (answer.contains("boardNumber") && answer["boardNumber"].is_number_integer())
    board = "standard board " + std::to_string(answer["boardNumber"].get<int>());
  if (text("pace") == "machine") board += " among machine-paced runs";
  const int time = number(answer, "time"), rank = number(answer, "rank");
  if (answer.value("listed", false)) return seconds(time) + ", rank " + std::to_string(rank) + " on " + board;
  // Reached when this run did not take the listed place. With time 50, best.time 41 and rank 3 on
  // board 4242 the line reads "50 s; your best, 41 s, stays at rank 3 on standard board 4242". A
  // missing best shows as 0 s.
  const int best = answer.contains("best") && answer["best"].is_object() ? number(answer["best"], "time") : 0;
  return seconds(time) + "; your best, " + seconds(best) + ", stays at rank " + std::to_string(rank) + " on " + board;
}

}  // namespace

std::string rankText(const std::string& answerJson) {
  // With exceptions turned off, broken JSON parses to a discarded value, which is not an object,
  // so it takes the same fallback as valid JSON of another kind.
  const nlohmann::json answer = nlohmann::json::parse(answerJson, nullptr, false);
  return answer.is_object() ? rankText(answer) : "(the hall's answer could not be read)";
}

namespace {

struct HallAddress {
  std::string origin;  // scheme://host[:port], for the client
  std::string prefix;  // where the hall is mounted, ending in '/'
};

HallAddress hallAddress(const std::string& url) {
  const std::size_t hostStart = url.find("://");
  const std::size_t pathStart = hostStart == std::string::npos ? std::string::npos : url.find('/', hostStart + 3);
  HallAddress a{url.substr(0, pathStart), pathStart == std::string::npos ? "/" : url.substr(pathStart)};
  if (a.prefix.back() != '/') a.prefix += '/';
  return a;
}

}  // namespace

SubmitOutcome checkHall(const std::string& url, const std::string& name) {
  SubmitOutcome out;
  // The name is checked locally first, so a refused one costs no request.
  const hall::NameCheck check = hall::checkName(name);
  if (!check.rule.empty()) {
    out.line = "the hall would not take the name '" + printable(name) + "': " + check.message;
    return out;
  }
  try {
    const HallAddress a = hallAddress(url);
    httplib::Client client(a.origin);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    const httplib::Result r = client.Get((a.prefix + "api/health").c_str());
    if (!r) {
      out.line = unreached(r.error(), url);
      return out;
    }
    const nlohmann::json answer = nlohmann::json::parse(r->body, nullptr, false);
    // The order matters: value() throws on anything but an object, so is_object() has to be tested
    // before it.
    if (r->status != 200 || !answer.is_object() || answer.value("status", "") != "ok") {
      out.line = "the hall at " + printable(url) + " is not taking runs now (status " + std::to_string(r->status) + ")";
      return out;
    }
    out.verified = true;
  } catch (const std::exception& e) {
    out.line = "cannot reach the hall at " + printable(url) + ": " + printable(e.what());
  }
  return out;
}

SubmitOutcome submitToHall(const std::string& url, const std::string& name, const std::string& replayText) {
  SubmitOutcome out;
  // scheme://host[:port] for the client, the rest is where the hall is mounted.
  const std::size_t hostStart = url.find("://");
  const std::size_t pathStart = hostStart == std::string::npos ? std::string::npos : url.find('/', hostStart + 3);
  const std::string origin = url.substr(0, pathStart);
  std::string prefix = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  if (prefix.back() != '/') prefix += '/';
  try {
    httplib::Client client(origin);
    client.set_connection_timeout(10, 0);
    client.set_tcp_nodelay(true);
    // Longer than the 10 s of the other requests, because this answer carries the verdict on the
    // whole replay.
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    // By default dump() throws on invalid UTF-8. The replace handler puts U+FFFD in place of bad
    // bytes instead, so an odd byte in the name does not stop the sending.
    const std::string body = nlohmann::json{{"name", name}, {"replay", replayText}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    const httplib::Result r = client.Post((prefix + "api/runs").c_str(), body, "application/json");
    if (!r) {
      out.line = unreached(r.error(), url);
      return out;
    }
    const nlohmann::json answer = nlohmann::json::parse(r->body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
      out.line = "the hall at " + printable(url) + " gave an answer that is not a hall's (status " +
                 std::to_string(r->status) + ")";
      return out;
    }
    const auto text = [&](const char* key) {
      return answer.contains(key) && answer[key].is_string() ? printable(answer[key].get<std::string>()) : std::string();
    };
    // Both the 201 status and the verified flag are needed; any other combination is reported as a
    // refusal below.
    if (r->status == 201 && answer.value("verified", false)) {
      out.verified = true;
      out.line = "the hall verified the run: " + rankText(answer);
      return out;
    }
    out.line = "the hall did not take the run: " + text("message");
    if (!text("rule").empty()) out.line += " (rule: " + text("rule") + ")";
    if (r->has_header("Retry-After")) out.line += "; try again in " + printable(r->get_header_value("Retry-After")) + " s";
    return out;
  } catch (const std::exception& e) {
    out.line = "cannot submit to the hall at " + printable(url) + ": " + printable(e.what());
    return out;
  }
}

LiveDeal dealLiveRun(const std::string& url, const std::string& name, bool daily) {
  LiveDeal out;
  try {
    const HallAddress a = hallAddress(url);
    // Set before the request, so it is filled even when no run is dealt; callers must go by
    // `dealt`.
    out.prefix = a.prefix;
    httplib::Client client(a.origin);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    const std::string body = nlohmann::json{{"name", name}, {"board", daily ? "daily" : "standard"}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    const httplib::Result r = client.Post((a.prefix + "api/live").c_str(), body, "application/json");
    if (!r) {
      out.line = unreached(r.error(), url);
      return out;
    }
    const nlohmann::json answer = nlohmann::json::parse(r->body, nullptr, false);
    // Returns the raw text, unlike the helpers above: the id and token are compared as they came,
    // and what is shown passes through printable() where it is used. Testing is_object() here also
    // lets an unreadable body reach the status check as empty strings.
    const auto text = [&](const nlohmann::json& j, const char* key) {
      return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    };
    if (r->status != 201) {
      const std::string message = text(answer, "message");
      out.line = "the hall at " + printable(url) + " dealt no live run: " +
                 (message.empty() ? "status " + std::to_string(r->status) : printable(message));
      if (!text(answer, "error").empty()) out.line += " (" + printable(text(answer, "error")) + ")";
      return out;
    }
    // The id and the token go into the connection's path and its first
    // message: only their plain hexadecimal is taken.
    const auto hexOf = [](const std::string& t, std::size_t size) {
      // The length must match exactly and capitals A to F are refused, so an absent id or token,
      // read as empty, fails too.
      return t.size() == size && t.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    out.id = text(answer, "id");
    out.token = text(answer, "token");
    out.boardLine = answer.contains("board") ? text(answer["board"], "line") : "";
    if (!hexOf(out.id, 32) || !hexOf(out.token, 64) || !out.boardLine.starts_with("board ")) {
      out.line = "the hall at " + printable(url) + " dealt a live run this program cannot read";
      return out;
    }
    // A missing, non-numeric, zero or negative value leaves the default of 15 seconds.
    if (answer.contains("resumeSeconds") && answer["resumeSeconds"].is_number() && answer["resumeSeconds"].get<double>() > 0)
      out.resumeSeconds = answer["resumeSeconds"].get<double>();
    // Set last, so an exception or early return before this point leaves the deal marked as not
    // made.
    out.dealt = true;
  } catch (const std::exception& e) {
    out.line = "cannot reach the hall at " + printable(url) + ": " + printable(e.what());
  }
  return out;
}

}  // namespace sq
