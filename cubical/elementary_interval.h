#ifndef VORREL_CUBICAL_ELEMENTARY_INTERVAL_H
#define VORREL_CUBICAL_ELEMENTARY_INTERVAL_H

#include <ios>
#include <iosfwd>
#include <stdexcept>
#include <string>

// Malformed interval text. Catchable as std::ios_base::failure; what() is the message
// alone (the library's own failure appends an error-code description).
class IntervalReadFailure : public std::ios_base::failure {
 public:
  explicit IntervalReadFailure(const std::string& message)
      : std::ios_base::failure(message), m_message(message) {}
  const char* what() const noexcept override { return m_message.what(); }

 private:
  std::runtime_error m_message;  // copies without throwing
};

// One factor of an elementary cube, held as its code: 2a is [a,a], 2a+1 is [a,a+1].
class ElementaryInterval {
 public:
  // Interval ends read from text or given as corners lie in [minEnd, maxEnd], so that
  // every code, face code and end difference fits in an int.
  static constexpr int maxEnd = (1 << 30) - 2;
  static constexpr int minEnd = -maxEnd;

  ElementaryInterval() = default;
  explicit ElementaryInterval(int code) : m_code(code) {}

  int code() const { return m_code; }
  int lowerEnd() const { return lowerEndOf(m_code); }
  int upperEnd() const { return lowerEnd() + (m_code & 1); }
  bool isDegenerate() const { return (m_code & 1) == 0; }

  // floor(code / 2); exact also for negative codes.
  static int lowerEndOf(int code) { return (code - (code & 1)) / 2; }

  friend std::istream& operator>>(std::istream& in, ElementaryInterval& interval);

 private:
  int m_code = 0;
};

// Writes "[lower,upper]", also for a point interval.
std::ostream& operator<<(std::ostream& out, const ElementaryInterval& interval);

// Reads "[a]", "[a,a]" or "[a,a+1]" with white space between tokens; throws
// IntervalReadFailure and leaves the interval unchanged on malformed text.
std::istream& operator>>(std::istream& in, ElementaryInterval& interval);

#endif
