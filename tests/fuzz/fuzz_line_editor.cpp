// The line editor fed arbitrary key sequences, on a console screen: byte 0
// followed by another byte is an extended key, any other byte a character.
// The first byte chooses where on the screen the line starts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/console/console.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/console/line_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  sq::LineEditor editor;
  sq::HeadlessHost host;
  host.setIdleLimit(1);
  sq::Console con(host);
  if (data[0] & 0x80) con.setScreenMode(sq::GRAPHICS_640x480);
  con.moveCursor(1 + data[0] % con.screen().rows(), 1 + (data[0] * 7) % 80);
  double t = 0;
  for (std::size_t i = 1; i < size; ++i) {
    std::string key(1, static_cast<char>(data[i]));
    if (data[i] == 0 && i + 1 < size) key += static_cast<char>(data[++i]);
    editor.apply(key);
    if (editor.text().size() > sq::LineEditor::MAX_LENGTH || editor.cursor() > editor.text().size()) std::abort();
    host.keyAt(t += 0.01, key);
  }
  host.keyAt(t + 0.01, "\r");
  try {
    con.readLine("", sq::QUESTION_MARK, sq::KIND_TEXT);
    if (con.screen().row() < 1 || con.screen().row() > con.screen().rows()) std::abort();
  } catch (const sq::ProgramEnd&) {  // Ctrl+C in the keys
  } catch (const sq::HostStop&) {    // a refused reply waiting for a better one
  }
  return 0;
}
