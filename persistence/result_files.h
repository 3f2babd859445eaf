#ifndef VORREL_PERSISTENCE_RESULT_FILES_H
#define VORREL_PERSISTENCE_RESULT_FILES_H

#include <fstream>
#include <string>

// Result and matrices files of the engine. Every failure throws a std::string naming the
// file, so that no result is lost without a message.

// Opens for writing, truncated.
std::ofstream openForWriting(const std::string& name);
std::ifstream openForReading(const std::string& name);
// Closes a file written by the engine and reports whether every write reached it.
void closeWritten(std::ofstream& out, const std::string& name);
// Writes the whole text in one operation.
void writeWholeFile(const std::string& name, const std::string& text);

#endif
