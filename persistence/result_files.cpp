/*
 * Turns stream failures, which by default only set state flags, into thrown strings. A writer
 * opens with openForWriting, streams its text and ends with closeWritten; without that last call a
 * failed write goes unreported.
 */
#include "persistence/result_files.h"

#include "run/message_builder.h"

std::ofstream openForWriting(const std::string& name) {
  std::ofstream out(name, std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    std::string message;
    message << "File " << name << " cannot be opened for writing";
    throw message;
  }
  return out;
}

std::ifstream openForReading(const std::string& name) {
  std::ifstream in(name);
  if (!in.is_open()) {
    std::string message;
    message << "File " << name << " cannot be opened for reading";
    throw message;
  }
  return in;
}

void closeWritten(std::ofstream& out, const std::string& name) {
  // Closing flushes the buffer, so a full disk may show only here; failures of earlier writes are
  // still set as well.
  out.close();
  if (out.fail()) {
    std::string message;
    message << "Writing file " << name << " failed";
    throw message;
  }
}

void writeWholeFile(const std::string& name, const std::string& text) {
  std::ofstream out = openForWriting(name);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  closeWritten(out, name);
}
