/*
 * Checks what an ofstreamcout sends to its file side and to std::cout, and in which order. The
 * fixture points both at JournalBuffers sharing one string, so a single comparison covers content
 * and interleaving. The last test writes a real file and captures just the console.
 */
#include "run/tee_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <streambuf>
#include <string>

#include <unistd.h>

#include "run/stopwatch.h"

namespace {

// A stream buffer that appends "<tag>text" to a shared journal, and "<tag>|" on sync,
// so the order in which the two destinations are written can be checked.
class JournalBuffer : public std::streambuf {
 public:
  JournalBuffer(std::string& journal, char tag) : m_journal(journal), m_tag(tag) {}

 protected:
  // No put area is ever set, so a lone character such as the newline of std::endl lands here and
  // gets its own tag.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      m_journal += m_tag;
      m_journal += static_cast<char>(c);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    m_journal += m_tag;
    m_journal.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    m_journal += m_tag;
    m_journal += '|';
    return 0;
  }

 private:
  std::string& m_journal;
  char m_tag;
};

// Routes std::cout and the tee's file side into journals for one test.
class TeeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedCout = std::cout.rdbuf(&m_console);
    // The qualified name is needed because the argument-less rdbuf() of std::ofstream hides the
    // one that replaces the buffer.
    tee.std::ios::rdbuf(&m_file);
  }
  // std::cout outlives the fixture and must not keep pointing at m_console.
  void TearDown() override { std::cout.rdbuf(m_savedCout); }

  std::string journal;
  std::string consoleText;
  ofstreamcout tee;

 private:
  // Both buffers hold a reference to journal, which is declared earlier and so outlives them.
  JournalBuffer m_console{journal, 'C'};
  JournalBuffer m_file{journal, 'F'};
  std::streambuf* m_savedCout = nullptr;
};

TEST_F(TeeTest, WritesNothingWhileOff) {
  tee << "text" << 42 << 1.5 << std::endl;
  EXPECT_EQ(journal, "");
}

TEST_F(TeeTest, ValueGoesToFileThenConsoleAndEndOfLineTheOtherWay) {
  tee.on = true;
  tee << "ab" << std::endl;
  // "ab" gives FabCab; std::endl then writes and flushes the console (C\nC|) before the file
  // (F\nF|).
  EXPECT_EQ(journal, "FabCabC\nC|F\nF|");
}

TEST_F(TeeTest, ChainsStayOnTheTeeAndFormatAsStreams) {
  tee.on = true;
  const unsigned long count = 4294967295UL;
  tee << std::string("s") << -7 << count << 0.1234567 << 2.0 << 1e7;
  EXPECT_EQ(journal, "FsCsF-7C-7F4294967295C4294967295F0.123457C0.123457F2C2F1e+07C1e+07");
}

TEST_F(TeeTest, BadFileIsSkippedButConsoleStillWritten) {
  tee.on = true;
  tee.setstate(std::ios::badbit);
  tee << "x" << std::endl;
  EXPECT_EQ(journal, "CxC\nC|");
}

TEST_F(TeeTest, StreamManipulatorsReachBothDestinations) {
  tee.on = true;
  // std::dec also matters afterwards: std::cout is shared, and a leftover std::hex would reach
  // later tests.
  tee << std::hex << 255 << std::dec << 255 << std::setw(3) << 7;
  EXPECT_EQ(journal, "FffCffF255C255F  7C  7");
}

TEST_F(TeeTest, StopwatchIsWrittenWholeToFileThenToConsole) {
  tee.on = true;
  Stopwatch stopwatch;
  tee << stopwatch;
  // The printed text has no capital C of its own, so the first one marks where the console side
  // begins.
  const std::string::size_type console = journal.find('C');
  ASSERT_NE(console, std::string::npos);
  const std::string fileSide = journal.substr(0, console);
  const std::string consoleSide = journal.substr(console);
  EXPECT_EQ(fileSide.front(), 'F');
  EXPECT_NE(fileSide.find(" proc secs (F"), std::string::npos);
  EXPECT_NE(fileSide.find(" world secs)"), std::string::npos);
  EXPECT_NE(consoleSide.find(" proc secs (C"), std::string::npos);
  EXPECT_EQ(consoleSide.find('F'), std::string::npos);
  EXPECT_EQ(consoleSide.back(), ')');
}

// A real file: a failed open leaves the console working; an opened file gets every line.
TEST(TeeFile, FailedOpenKeepsConsoleAndOpenFileGetsLines) {
  std::stringstream console;
  std::streambuf* saved = std::cout.rdbuf(console.rdbuf());
  const std::string path =
      ::testing::TempDir() + "tee_stream_test_log." + std::to_string(getpid()) + ".txt";
  {
    ofstreamcout tee;
    tee.on = true;
    tee.open("/nonexistent-dir/for/sure/out.txt");
    EXPECT_TRUE(tee.fail());
    tee << "lost in file" << std::endl;
    ofstreamcout logged;
    logged.on = true;
    logged.open(path);
    // The final "\n" does not flush; closing the file at the end of this scope does, before it is
    // read back.
    logged << "line " << 1 << std::endl << "line " << 2 << "\n";
  }
  std::cout.rdbuf(saved);
  EXPECT_EQ(console.str(), "lost in file\nline 1\nline 2\n");
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "line 1\nline 2\n");
  std::remove(path.c_str());
}

}  // namespace
