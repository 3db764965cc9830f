// The sequential text file of the best-times table: one file open at a time,
// read as number items or written as lines in the console number format,
// through a 512-byte buffer.
//
// Every failure is a Failure whose `where` names the operation.
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/console/file_store.h"

namespace sq {

enum class TextFileMode { forReading, forWriting };

inline constexpr std::size_t TEXT_FILE_BUFFER = 512;
// The most of a file the reader takes: ten number items need a few hundred
// bytes, so what lies beyond the first 64 KiB counts as past the end of the
// file, as what follows a Ctrl-Z does. A huge file (a sparse gigabyte of NUL
// bytes, which the reader would drop one by one) is never read through.
inline constexpr std::size_t TEXT_FILE_READ_LIMIT = 64 * 1024;

// The one text file: closed, or open for reading or for writing.
struct TextFile {
  explicit TextFile(FileStore& store) : store(store) {}

  FileStore& store;
  std::unique_ptr<FileReader> reader;  // set while open for reading
  std::unique_ptr<FileWriter> writer;  // set while open for writing
  std::array<char, TEXT_FILE_BUFFER> buffer{};
  std::size_t position = 0;  // reading: next byte of the buffer
  std::size_t length = 0;    // bytes in the buffer
  std::size_t taken = 0;     // reading: bytes read from the file so far
  bool atEnd = false;        // reading: the end, or a Ctrl-Z, has been met
  bool writeFailed = false;  // writing: the write at closing failed
};

// Opens the named file as the one text file. Reading starts at its first
// byte; writing replaces its contents when closed, creating it if need be.
void openTextFile(TextFile& file, const std::string& name, TextFileMode mode);

// The next number item of a file open for reading. Items are separated by
// blanks, commas and line ends; NUL bytes are dropped, Ctrl-Z ends the file,
// and so does the end of the first TEXT_FILE_READ_LIMIT bytes;
// an item holding no number is 0. "Input past end of file" when no item is
// left, "Overflow" beyond the double range. An item beyond the single range
// (but inside the double range) gives the largest single of its sign.
float readNumberItem(TextFile& file);

// Appends the value as writeNumber writes it (the console number format and
// one blank), then CR LF, to a file open for writing.
void writeNumberLine(TextFile& file, float value);

// Writes out what is buffered and closes the file; nothing when none is open.
// When that write fails, the failure is raised and the file stays open; a
// later call then closes it without writing, and the file keeps its old
// contents.
void closeTextFile(TextFile& file);

}  // namespace sq
