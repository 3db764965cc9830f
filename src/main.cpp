#include "platform/console.h"
#include "platform/headless/headless_host.h"
#include "platform/program.h"

int main() {
  sq::HeadlessHost host;
  sq::Console console(host);
  return sq::runProgram(console, [&] { console.clearScreen(); });
}
