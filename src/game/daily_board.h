// The board of a date: the standard game on a board that everyone gets for
// that date, whatever the clock says.
#pragma once
#include <cstdint>

#include "game/game_setup.h"
#include "platform/console/calendar.h"

namespace sq {

// Where the date's board starts the random sequence: the date's day number
// since 1970-01-01, mixed so that neighbouring days give unrelated boards,
// cut to the sequence's 24 bits (docs/replay-format.md writes the rule down).
std::uint32_t dailyRandomStart(const CivilDate& date);

// The standard game's set-up on the date's board, which says its date at
// the right of the status line.
GameSetup dailySetup(const CivilDate& date);

}  // namespace sq
