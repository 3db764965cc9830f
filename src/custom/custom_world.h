// The custom world: the player chooses the walls, the crystals and their name.
#pragma once
#include <string>

#include "game/game_setup.h"
#include "platform/console/console.h"

namespace sq {

struct CustomWorldAnswers {
  float walls = 0;     // below 1000; may be 0, negative or fractional
  float crystals = 0;  // 100 or less; may be 0, negative or fractional
  std::string crystalName;
};

// The three questions on the text screen, with their limits.
CustomWorldAnswers askCustomWorld(Console& con);
// The custom GameSetup made from the answers.
GameSetup customSetup(const CustomWorldAnswers& answers);
// The score: walls + crystals - seconds, formed in double and rounded once;
// 0 with fewer than 8 crystals, and never below 0.
float customScore(const CustomWorldAnswers& answers, float elapsedSeconds);

[[noreturn]] void playCustomWorld(Console& con);
[[noreturn]] void finishCustomWorld(Console& con, const CustomWorldAnswers& answers, const PlayState& state);

}  // namespace sq
