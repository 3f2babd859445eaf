#ifndef VORREL_RUN_TEE_STREAM_H
#define VORREL_RUN_TEE_STREAM_H

#include <fstream>
#include <iostream>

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

template <typename T>
ofstreamcout& operator<<(ofstreamcout& tee, const T& value) {
  if (!tee.on) return tee;
  if (!tee.bad()) static_cast<std::ostream&>(tee) << value;
  std::cout << value;
  return tee;
}

inline ofstreamcout& operator<<(ofstreamcout& tee, std::ostream& (*manipulator)(std::ostream&)) {
  if (!tee.on) return tee;
  manipulator(std::cout);
  if (!tee.bad()) manipulator(tee);
  return tee;
}

inline ofstreamcout& operator<<(ofstreamcout& tee, std::ios_base& (*manipulator)(std::ios_base&)) {
  if (!tee.on) return tee;
  manipulator(std::cout);
  if (!tee.bad()) manipulator(tee);
  return tee;
}

#endif
