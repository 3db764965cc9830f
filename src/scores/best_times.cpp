#include "scores/best_times.h"

namespace sq {

void recordBestTime(Console& con, float elapsedSeconds) {
  (void)elapsedSeconds;
  con.endProgram();
}

}  // namespace sq
