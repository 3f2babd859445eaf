#ifndef VORREL_RUN_MESSAGE_BUILDER_H
#define VORREL_RUN_MESSAGE_BUILDER_H

#include <sstream>
#include <string>

// Appends `value`, formatted as a default-configured output stream formats it, to `text`
// and returns `text` itself, so that appends chain: std::string s; s << "level " << 5;
// Code inside a namespace that declares an operator<< of its own must bring this one in
// with `using ::operator<<;`, since argument-dependent lookup only searches std.
template <typename T>
std::string& operator<<(std::string& text, const T& value) {
  std::ostringstream formatted;
  formatted << value;
  text += formatted.str();
  return text;
}

#endif
