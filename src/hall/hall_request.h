// Reading a submission's body: the player's name and the replay, sent as
// JSON or as form data, the replay as its text or in the page's compressed
// form (raw deflate in base64url, as the page's share links carry it).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sq::hall {

// Largest body a submission may have, and largest replay text once
// decompressed. A finished standard game's replay is a few kilobytes.
inline constexpr std::size_t BODY_LIMIT = 256 * 1024;
inline constexpr std::size_t REPLAY_LIMIT = 256 * 1024;

struct Submission {
  std::string name;    // as sent: the name rules judge it
  std::string replay;  // the replay's text
  // Empty when the body was read; otherwise why not: status 415 or 400, an
  // id (content-type, malformed-json, malformed-form, missing-field,
  // malformed-replay, replay-too-large) and one line for people.
  int status = 0;
  std::string error;
  std::string message;
};

// Reads a POST body of the given Content-Type: application/json with
// {"name": ..., "replay": ...} or {"name": ..., "compressed": ...}, or
// application/x-www-form-urlencoded with the same fields. Never throws.
Submission parseSubmission(std::string_view contentType, std::string_view body);

// Undoes the page's compression: base64url (padding optional) of raw
// deflate, inflated to at most `limit` bytes. False for anything else.
bool uncompressReplay(std::string_view base64url, std::size_t limit, std::string& out);

}  // namespace sq::hall
