#include "scores/text_file.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/console/failure.h"
#include "platform/console/number_format.h"
#include "platform/console/number_parse.h"

namespace sq {
namespace {

constexpr int END_OF_FILE = -1;
constexpr char CTRL_Z = 0x1A;

// Runs a store operation; its failure is told as the text-file operation's.
template <class Operation>
auto asOperation(const char* where, Operation operation) {
  try {
    return operation();
  } catch (Failure& failure) {
    failure.where = where;
    throw;
  }
}

// The next byte of the file without taking it, or END_OF_FILE. Nothing at or
// after a Ctrl-Z is ever read.
int peekByte(TextFile& file) {
  if (file.atEnd) return END_OF_FILE;
  if (file.position == file.length) {
    file.position = 0;
    const std::size_t wanted = std::min(file.buffer.size(), TEXT_FILE_READ_LIMIT - file.taken);
    file.length = wanted == 0 ? 0 : asOperation("readNumberItem", [&] { return file.reader->read(file.buffer.data(), wanted); });
    file.taken += file.length;
    if (file.length == 0) {
      file.atEnd = true;
      return END_OF_FILE;
    }
  }
  const char c = file.buffer[file.position];
  if (c == CTRL_Z) {
    file.atEnd = true;
    return END_OF_FILE;
  }
  return static_cast<unsigned char>(c);
}

void takeByte(TextFile& file) { ++file.position; }

void skipBlanks(TextFile& file) {
  while (peekByte(file) == ' ') takeByte(file);
}

// Takes a line feed that directly follows a carriage return just taken.
void takeLineFeedAfterReturn(TextFile& file) {
  if (peekByte(file) == '\n') takeByte(file);
}

// Hands the buffered bytes to the store. After a failure nothing more is
// written, and closing only closes.
void flushBuffer(TextFile& file, const char* where) {
  const std::string_view bytes(file.buffer.data(), file.length);
  file.length = 0;
  try {
    asOperation(where, [&] { file.writer->write(bytes); });
  } catch (const Failure&) {
    file.writeFailed = true;
    throw;
  }
}

}  // namespace

void openTextFile(TextFile& file, const std::string& name, TextFileMode mode) {
  // Only one text file is open at a time; every caller closes before opening.
  if (file.reader || file.writer) fail("File already open", "openTextFile");
  file.position = file.length = file.taken = 0;
  file.atEnd = file.writeFailed = false;
  if (mode == TextFileMode::forReading) {
    file.reader = asOperation("openTextFile", [&] { return file.store.openForReading(name); });
  } else {
    file.writer = asOperation("openTextFile", [&] { return file.store.openForWriting(name); });
  }
}

float readNumberItem(TextFile& file) {
  if (!file.reader) fail("Bad file mode", "readNumberItem");
  skipBlanks(file);
  if (peekByte(file) == END_OF_FILE) fail("Input past end of file", "readNumberItem");

  std::string item;
  int ender = END_OF_FILE;
  for (int c; (c = peekByte(file)) != END_OF_FILE;) {
    takeByte(file);
    if (c == '\r' && !item.empty() && item.back() == '\n') continue;  // a CR after LFs stays inside the item
    if (c == ' ' || c == ',' || c == '\r') {
      ender = c;
      break;
    }
    if (c != '\0') item += static_cast<char>(c);
  }

  if (ender == '\r') {
    takeLineFeedAfterReturn(file);
  } else if (ender == ' ') {
    skipBlanks(file);
    const int next = peekByte(file);
    if (next == ',') {
      takeByte(file);
    } else if (next == '\r') {
      takeByte(file);
      takeLineFeedAfterReturn(file);
    }
  }

  const ParsedNumber number = parseNumber(item, NumberSyntax::item);
  if (number.status == ParsedNumber::overflow) fail("Overflow", "readNumberItem");
  float value = 0;
  if (!toSingle(number.value, value)) value = std::copysign(FLT_MAX, static_cast<float>(number.value));
  return value;
}

void writeNumberLine(TextFile& file, float value) {
  if (!file.writer || file.writeFailed) fail("Bad file mode", "writeNumberLine");
  for (const char c : numberText(value) + "\r\n") {
    if (file.length == file.buffer.size()) flushBuffer(file, "writeNumberLine");
    file.buffer[file.length++] = c;
  }
}

void closeTextFile(TextFile& file) {
  file.reader.reset();
  if (!file.writer) return;
  if (!file.writeFailed) {
    try {
      if (file.length > 0) flushBuffer(file, "closeTextFile");
      asOperation("closeTextFile", [&] { file.writer->commit(); });
    } catch (const Failure&) {
      file.writeFailed = true;
      file.length = 0;
      throw;
    }
  }
  file.writer.reset();
}

}  // namespace sq
