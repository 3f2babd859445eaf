#ifndef VORREL_RUN_TEE_STREAM_H
#define VORREL_RUN_TEE_STREAM_H

#include <fstream>
#include <iostream>
#include <sstream>

// The log channel: a file stream whose every write also goes to standard output.
// While `on` is false nothing is written anywhere. A value goes to the file first
// and then to the console; a manipulator to the console first and then to the file.
// The file is skipped only when its stream is bad (a failed open merely fails it).
class ofstreamcout : public std::ofstream {
 public:
  bool on = false;
};

// The one process-wide log channel.
extern ofstreamcout fcout;

// What one thread would write to the log file and to the console while its output is
// held back, so that work running beside other work can be written out in order later.
struct LogCapture {
  std::ostringstream file;
  std::ostringstream console;
};

// The capture that takes this thread's log and console-only output; null when it
// goes straight out. Set it with CapturingLog. Reached through a function of its own
// translation unit: an extern thread_local read through the compiler's wrapper is seen as
// a store to a null pointer by the undefined-behaviour checks of optimised builds.
LogCapture*& threadLogCapture();

// Sends this thread's log to `capture` for the scope's lifetime.
class CapturingLog {
 public:
  explicit CapturingLog(LogCapture& capture) : m_previous(threadLogCapture()) { threadLogCapture() = &capture; }
  CapturingLog(const CapturingLog&) = delete;
  CapturingLog& operator=(const CapturingLog&) = delete;
  ~CapturingLog() { threadLogCapture() = m_previous; }

 private:
  LogCapture* m_previous;
};

// Writes a capture out through fcout (file part) and standard output (console part).
void writeCapturedLog(const LogCapture& capture);

// Standard output for lines that never go to the log file, captured like the log.
inline std::ostream& consoleOnly() {
  LogCapture* const capture = threadLogCapture();
  return capture != nullptr ? capture->console : std::cout;
}

template <typename T>
ofstreamcout& operator<<(ofstreamcout& tee, const T& value) {
  if (!tee.on) return tee;
  if (LogCapture* capture = threadLogCapture()) {
    capture->file << value;
    capture->console << value;
    return tee;
  }
  if (!tee.bad()) static_cast<std::ostream&>(tee) << value;
  std::cout << value;
  return tee;
}

template <typename Manipulator>
ofstreamcout& applyManipulator(ofstreamcout& tee, Manipulator manipulator) {
  if (!tee.on) return tee;
  if (LogCapture* capture = threadLogCapture()) {
    manipulator(capture->console);
    manipulator(capture->file);
    return tee;
  }
  manipulator(std::cout);
  if (!tee.bad()) manipulator(tee);
  return tee;
}

inline ofstreamcout& operator<<(ofstreamcout& tee, std::ostream& (*manipulator)(std::ostream&)) {
  return applyManipulator(tee, manipulator);
}

inline ofstreamcout& operator<<(ofstreamcout& tee, std::ios_base& (*manipulator)(std::ios_base&)) {
  return applyManipulator(tee, manipulator);
}

#endif
