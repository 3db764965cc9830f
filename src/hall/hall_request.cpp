/*
 * Turns a POST body into a Submission holding a name and a replay's text, or into a refusal with a
 * status, an id and a message. parseSubmission checks the size, then picks the JSON or the form
 * reader by media type. Both readers fill the same Fields, and fromFields applies the rules they
 * share and inflates a compressed replay. The first failure ends the reading, and a status of 0
 * marks success. No state is kept between calls.
 */
#include "hall/hall_request.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>
#include <nlohmann/json.hpp>

namespace sq::hall {
namespace {

Submission refuse(int status, std::string error, std::string message) {
  Submission s;
  s.status = status;
  s.error = std::move(error);
  s.message = std::move(message);
  return s;
}

// The media type alone, lower case, without parameters such as charset.
std::string mediaType(std::string_view contentType) {
  // Without a ';' find gives npos, and substr then takes the whole text.
  std::string type(contentType.substr(0, contentType.find(';')));
  type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type;
}

// Gives the character's six bits, or -1 for anything outside the URL alphabet, which includes '+',
// '/' and an '=' before the end.
int base64urlValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

bool decodeBase64url(std::string_view text, std::string& out) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One character left over carries six bits, too few for a byte, so no encoder ends that way.
  if (text.size() % 4 == 1) return false;
  out.clear();
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    const int v = base64urlValue(c);
    if (v < 0) return false;
    // Old bits are never cleared: they shift off the top, and the 0xFF mask below hides the rest.
    // At most 12 bits are pending. For "TWE" the count goes 6, 12 (writes 'M', 4 left), 10 (writes
    // 'a', 2 left), and the last 2 bits are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// The fields of a submission, from JSON or form data, as text.
struct Fields {
  std::string name, replay, compressed;
  bool hasName = false, hasReplay = false, hasCompressed = false;
};

Submission fromFields(const Fields& f) {
  if (!f.hasName) return refuse(400, "missing-field", "the submission has no name");
  // Equal flags mean both were sent or neither was.
  if (f.hasReplay == f.hasCompressed)
    return refuse(400, "missing-field", "the submission needs exactly one of replay and compressed");
  Submission s;
  s.name = f.name;
  if (f.hasReplay) {
    if (f.replay.size() > REPLAY_LIMIT) return refuse(400, "replay-too-large", "the replay is too large");
    s.replay = f.replay;
  } else if (!uncompressReplay(f.compressed, REPLAY_LIMIT, s.replay)) {
    return refuse(400, "malformed-replay",
                  "the compressed replay is not base64url of raw deflate, or is larger than a replay may be");
  }
  return s;
}

Submission fromJson(std::string_view body) {
  // No exceptions: a body that is not JSON (or not UTF-8) is discarded. A
  // key given twice in one object is refused: readers differ on which one
  // counts, so the body could mean two things.
  std::vector<std::set<std::string>> keys;
  bool twice = false;
  // Keeps one set of keys per open object, so the same key in a nested object and in its parent is
  // no repeat. It only records the finding, and returns true to keep every value.
  const auto seen = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) keys.emplace_back();
    else if (event == E::object_end && !keys.empty()) keys.pop_back();
    else if (event == E::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) twice = true;
    return true;
  };
  const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), seen, false);
  if (doc.is_discarded() || !doc.is_object())
    return refuse(400, "malformed-json", "the body is not a JSON object");
  if (twice) return refuse(400, "malformed-json", "the body gives a key twice");
  Fields f;
  for (auto [key, field, has] : {std::tuple{"name", &f.name, &f.hasName}, std::tuple{"replay", &f.replay, &f.hasReplay},
                                 std::tuple{"compressed", &f.compressed, &f.hasCompressed}}) {
    const auto it = doc.find(key);
    if (it == doc.end()) continue;
    // Numbers and null are refused, not converted; keys other than these three are ignored.
    if (!it->is_string()) return refuse(400, "malformed-json", std::string("the field ") + key + " is not a string");
    *field = it->get<std::string>();
    *has = true;
  }
  return fromFields(f);
}

Submission fromForm(std::string_view body) {
  // Form fields are letters, digits and %-escapes; anything else, or a field
  // given twice, is not a form this service wrote.
  for (unsigned char c : body)
    if (c < 0x21 || c > 0x7E) return refuse(400, "malformed-form", "the form data holds a character it may not");
  httplib::Params params;
  // Decoding comes after the check on the raw bytes, so a newline may arrive as %0A but not as
  // itself.
  httplib::detail::parse_query_text(std::string(body), params);
  Fields f;
  for (const auto& [key, value] : params) {
    std::string* field = nullptr;
    bool* has = nullptr;
    if (key == "name") field = &f.name, has = &f.hasName;
    else if (key == "replay") field = &f.replay, has = &f.hasReplay;
    else if (key == "compressed") field = &f.compressed, has = &f.hasCompressed;
    else continue;
    if (*has) return refuse(400, "malformed-form", "the form gives the field " + key + " twice");
    *field = value;
    *has = true;
  }
  return fromFields(f);
}

}  // namespace

bool uncompressReplay(std::string_view base64url, std::size_t limit, std::string& out) {
  std::string raw;
  if (!decodeBase64url(base64url, raw)) return false;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;  // raw deflate: no header, no checksum
  out.clear();
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  char chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    // Appends only what this pass wrote: a text of 20000 bytes comes as 16384, then 3616.
    out.append(chunk, sizeof chunk - z.avail_out);
    // Tested after each chunk, so out never grows more than one chunk past the limit.
    if (out.size() > limit) {  // a small body that inflates to a great deal
      status = Z_DATA_ERROR;
      break;
    }
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) {  // input ended before the stream did
      status = Z_DATA_ERROR;
      break;
    }
  }
  // Bytes left after the stream's end make the input invalid too. On false, out may hold part of a
  // text.
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  // The loop leaves by break, not return, so that zlib's state is freed here.
  inflateEnd(&z);
  return whole;
}

Submission parseSubmission(std::string_view contentType, std::string_view body) {
  if (body.size() > BODY_LIMIT) return refuse(413, "too-large", "the body is larger than a submission may be");
  const std::string type = mediaType(contentType);
  if (type == "application/json") return fromJson(body);
  if (type == "application/x-www-form-urlencoded") return fromForm(body);
  return refuse(415, "content-type", "a submission is application/json or application/x-www-form-urlencoded");
}

}  // namespace sq::hall
