/*
 * Holds the log channel and each thread's capture pointer, and replays captures.
 */
#include "run/tee_stream.h"

#include <string>

ofstreamcout fcout;

LogCapture*& threadLogCapture() {
  thread_local LogCapture* capture = nullptr;
  return capture;
}

void writeCapturedLog(const LogCapture& capture) {
  if (fcout.on && !fcout.bad()) {
    const std::string text = capture.file.str();
    static_cast<std::ostream&>(fcout).write(text.data(), static_cast<std::streamsize>(text.size()));
    fcout.flush();
  }
  // Written even while fcout is off, since consoleOnly fills this part regardless of that switch.
  const std::string console = capture.console.str();
  std::cout.write(console.data(), static_cast<std::streamsize>(console.size()));
  std::cout.flush();
}
