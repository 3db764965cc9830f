// The character set the terminal is written in, as the locale names it
// (nl_langinfo(CODESET)), with its conversions looked up once.
#pragma once
#include "platform/hosts/terminal/terminal_cells.h"

namespace sq {

// UTF-8 for a UTF-8 locale; otherwise the locale's set of one byte a
// character, each glyph as its byte there or its stand-in. A set the
// system cannot convert to is taken as ASCII.
TerminalCharset localeCharset();

}  // namespace sq
