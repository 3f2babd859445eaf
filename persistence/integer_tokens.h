#ifndef VORREL_PERSISTENCE_INTEGER_TOKENS_H
#define VORREL_PERSISTENCE_INTEGER_TOKENS_H

#include <cstddef>
#include <istream>
#include <vector>

// Reads whitespace-separated integers from a stream through its own buffer, as the
// standard int extraction reads them (blanks skipped, optional sign, decimal digits, the
// number ending at the first non-digit), but telling the end of input from a token that
// is not an integer. Values beyond the int range saturate at its ends.
class IntegerTokens {
 public:
  enum class Status { ok, end, notInteger };

  explicit IntegerTokens(std::istream& in);
  Status next(int& value);

 private:
  bool fill();
  // The next character without taking it, or -1 at the end of input.
  int peek() {
    if (m_pos == m_end && !fill()) return -1;
    return static_cast<unsigned char>(m_buffer[m_pos]);
  }

  std::istream& m_in;
  std::vector<char> m_buffer;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
};

#endif
