// What the hall reads of a replay beyond the verifier's verdict: the digest
// of its keys and the standard board it was played on, for runs stored
// before the verdict gave them; and the runs the project ships, which are
// everyone's and so rank nowhere.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sq {
struct Replay;
}

namespace sq::hall {

// The hex SHA-256 of the run's keys' bytes in order (each one byte, or 00
// and a scan code), moments left out: the verifier's keys digest (runKeysOf).
std::string keysDigestOf(const Replay& replay);

// Every key's moment of the run, seconds since the start, in order: the
// verifier's key moments (runKeysOf).
std::vector<double> keyMomentsOf(const Replay& replay);

// The standard board a replay was played on: its `board standard N` line,
// else the board its clock reading at set-up seeds (the first reading the
// game makes: the title and the menu read none); empty for a date's board or
// a replay without a reading.
std::optional<int> standardBoardOf(const Replay& replay);

// The board number a clock reading seeds: bits 32-47 XOR bits 48-63 of the
// reading as a double, which become bits 8-23 of the random sequence's state.
int boardOfReading(float reading);

// The file name of the replay the project ships whose keys have this digest,
// or empty.
std::optional<std::string> shippedReplay(const std::string& keysDigest);

}  // namespace sq::hall
