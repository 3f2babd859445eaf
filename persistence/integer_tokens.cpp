/*
 * Turns a character stream into integers one block at a time. next() looks at each character
 * through peek(), which calls fill() once the block is used up, so a number may run across two
 * blocks. m_pos advances only past accepted characters, so the one that ends a number is still
 * there for the following call.
 */
#include "persistence/integer_tokens.h"

#include <climits>

namespace {

constexpr std::size_t bufferSize = std::size_t{1} << 16;

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

IntegerTokens::IntegerTokens(std::istream& in) : m_in(in), m_buffer(bufferSize) {}

bool IntegerTokens::fill() {
  if (!m_in) return false;
  // A short last block puts the stream in a failed state, yet gcount() still counts its
  // characters; they are used up before the check above ends the input.
  m_in.read(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
  m_pos = 0;
  m_end = static_cast<std::size_t>(m_in.gcount());
  return m_end > 0;
}

IntegerTokens::Status IntegerTokens::next(int& value) {
  int c = peek();
  while (isBlank(c)) {
    ++m_pos;
    c = peek();
  }
  if (c < 0) return Status::end;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++m_pos;
    c = peek();
  }
  if (!isDigit(c)) return Status::notInteger;
  // Far beyond the int range the magnitude stops growing; it saturates below.
  long long magnitude = 0;
  while (isDigit(c)) {
    // Stopping at 2^40 keeps the next step far inside long long: a run of twenty 9s stops growing
    // at 9999999999999, and its remaining digits are still consumed.
    if (magnitude < 1LL << 40) magnitude = magnitude * 10 + (c - '0');
    ++m_pos;
    c = peek();
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  value = signedValue > INT_MAX ? INT_MAX : signedValue < INT_MIN ? INT_MIN : static_cast<int>(signedValue);
  return Status::ok;
}
