// Board set-up and the play loop, shared by the standard game and the custom world.
#pragma once
#include "game/game_setup.h"
#include "platform/console/console.h"

namespace sq {

// Switches to the graphics screen, scatters the walls and crystals from a
// fresh random sequence (drawing again from the same sequence while some
// crystal is out of the person's reach), writes the status line and reads
// the start clock.
void setUpBoard(Console& con, const GameSetup& setup, PlayState& state);

// Moves the person by the keys until every crystal is taken (or none is left
// on the board, or none in reach on a board kept with some out of reach);
// returns with endClock set.
void runPlayLoop(Console& con, const GameSetup& setup, PlayState& state);

// Rewrites the status line with the current count.
void writeStatusCounter(Console& con, const GameSetup& setup, const PlayState& state);

// Whole seconds from the start to the end reading; a game that runs past
// midnight counts the seconds up to midnight as well.
float elapsedSecondsOf(const PlayState& state);

// Writes "It took you", the game's whole seconds and " seconds to finish"
// with the ending given ("!" or "."), ending the line, in the colours in
// force; returns the seconds.
float writeTimeTaken(Console& con, const PlayState& state, const char* ending);

}  // namespace sq
