/*
 * Checks that the stream read functions behave as the standard stream's own reads. Each function
 * is paired with its counterpart, both run on the same text from the same starting state, and the
 * results, the stream state and the remaining text are compared. A second test reads through a
 * buffer that holds one character at a time, so that each character needs a refill.
 */
#include "algebra/stream_reads.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ios>
#include <iterator>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace reads = quorl::vectalg::streamreads;

// What a read leaves: its result, the stream's state and the text not taken.
struct Outcome {
  std::string result;
  std::ios_base::iostate state;
  std::string rest;
  bool operator==(const Outcome& o) const { return result == o.result && state == o.state && rest == o.rest; }
};

// Lets a failed comparison print both outcomes in readable form.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "result '" << o.result << "' state " << o.state << " rest '" << o.rest << "'";
}

using Read = std::function<std::string(std::istream&)>;

// Runs `count` reads on the text, from a stream first put into `state`.
Outcome outcomeOf(const std::string& text, std::ios_base::iostate state, const Read& read, int count) {
  std::istringstream in(text);
  in.setstate(state);
  std::string result;
  // The semicolon separates the results, so reads that split the text differently cannot give the
  // same string.
  for (int k = 0; k < count; ++k) result += read(in) + ";";
  // The state is saved first, and the rest is then taken straight from the buffer, which works on
  // a failed stream too.
  const std::ios_base::iostate after = in.rdstate();
  return {result, after, std::string(std::istreambuf_iterator<char>(in.rdbuf()), std::istreambuf_iterator<char>())};
}

// Each read beside the stream's own, which it must match in every case.
struct ReadPair {
  const char* name;
  Read own;
  Read stream;
};

// After a failed read the number left in the variable is not compared, only the failure itself.
std::string intResult(bool read, int value) { return read ? std::to_string(value) : "fail"; }

const std::vector<ReadPair>& readPairs() {
  static const std::vector<ReadPair> pairs = {
      {"get",
       [](std::istream& in) {
         char ch = '?';
         return reads::get(in, ch) ? std::string(1, ch) : std::string("fail");
       },
       [](std::istream& in) {
         char ch = '?';
         return in.get(ch) ? std::string(1, ch) : std::string("fail");
       }},
      {"peek", [](std::istream& in) { return std::to_string(reads::peek(in)); },
       [](std::istream& in) { return std::to_string(in.peek()); }},
      {"skipSpace",
       [](std::istream& in) {
         // Has no result of its own: the comparison rests on the state and the rest.
         reads::skipSpace(in);
         return std::string();
       },
       [](std::istream& in) {
         in >> std::ws;
         return std::string();
       }},
      {"readInt",
       [](std::istream& in) {
         int value = 0;
         // The read is finished before value is passed on; as two arguments of one call, the order
         // of reading and of copying value would not be fixed.
         const bool read = reads::readInt(in, value);
         return intResult(read, value);
       },
       [](std::istream& in) {
         int value = 0;
         const bool read = static_cast<bool>(in >> value);
         return intResult(read, value);
       }},
  };
  return pairs;
}

TEST(StreamReads, LeaveTheStreamAsItsOwnReadsDo) {
  // The numbers include both ends of the int range, the values one beyond them and digit strings
  // too long for any built-in integer type, besides signs without digits.
  const std::vector<std::string> texts = {
      "", " ", "\t\n\v\f\r x", "7", "  42,", "-5}", "+5 ", "-", "+", "- 5", "--5", "-0", "007", "0x1", "1.5",
      "2147483647,", "2147483648,", "-2147483648}", "-2147483649}", "99999999999999999999999", "-99999999999999999999999 ",
      "12345678901234567890123,", "3junk", "{1,2}", "}", "\n}", " \n 9", "2147483647", "-2147483648", "1 2 3"};
  const std::ios_base::iostate states[] = {std::ios_base::goodbit, std::ios_base::eofbit, std::ios_base::failbit};
  for (const ReadPair& pair : readPairs()) {
    for (const std::string& text : texts) {
      for (const std::ios_base::iostate state : states) {
        // Repeated reads show that the state one read leaves also has the right effect on the
        // next.
        for (int count : {1, 2, 3}) {
          SCOPED_TRACE(std::string(pair.name) + " x" + std::to_string(count) + " of '" + text + "' from state " +
                       std::to_string(state));
          EXPECT_EQ(outcomeOf(text, state, pair.own, count), outcomeOf(text, state, pair.stream, count));
        }
      }
    }
  }
}

// A stream whose buffer hands out one character at a time: the reads must refill it as
// they go, as the stream's own do.
class OneCharBuffer : public std::streambuf {
 public:
  explicit OneCharBuffer(std::string text) : m_text(std::move(text)) {}

 protected:
  // Offers a get area of just m_char, so the next character calls this again. The area points into
  // the object itself, and to_int_type keeps a character from being mistaken for the end of the
  // text.
  int_type underflow() override {
    if (m_next >= m_text.size()) return traits_type::eof();
    m_char = m_text[m_next++];
    setg(&m_char, &m_char, &m_char + 1);
    return traits_type::to_int_type(m_char);
  }

 private:
  std::string m_text;
  std::size_t m_next = 0;
  char m_char = 0;
};

TEST(StreamReads, ReadNumbersAcrossRefillsOfTheBuffer) {
  OneCharBuffer buffer(" -2147483648 , 17}");
  std::istream in(&buffer);
  int value = 0;
  ASSERT_TRUE(reads::readInt(in, value));
  EXPECT_EQ(value, -2147483648);
  // Needed before get, which would otherwise return the space in front of the comma; readInt skips
  // leading space itself.
  reads::skipSpace(in);
  char ch = 0;
  ASSERT_TRUE(reads::get(in, ch));
  EXPECT_EQ(ch, ',');
  ASSERT_TRUE(reads::readInt(in, value));
  EXPECT_EQ(value, 17);
  EXPECT_EQ(reads::peek(in), '}');
  // The number 17 ends at the brace, which is only peeked at, so the end of the text is not
  // reached and no state bit is set.
  EXPECT_TRUE(in.good());
}

}  // namespace
