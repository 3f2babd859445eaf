#ifndef VORREL_RUN_RACE_CHECK_H
#define VORREL_RUN_RACE_CHECK_H

// Hand-offs between threads that ThreadSanitizer cannot see by itself: the scheduler's
// library is not instrumented, so the order it gives (a task runs after it was handed
// over, a loop returns after its bodies) is told to the checker here. Everything a thread
// did before handOffRelease(token) happens before what another thread does after a later
// handOffAcquire(token). Without ThreadSanitizer they compile to nothing.

#include "run/sanitizers.h"

#if VORREL_THREAD_SANITIZED
#include <sanitizer/tsan_interface.h>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

inline void handOffRelease(const void* token) { __tsan_release(const_cast<void*>(token)); }
inline void handOffAcquire(const void* token) { __tsan_acquire(const_cast<void*>(token)); }

// A copy of what the scheduler's code wrote and handed over: the arguments a task or a
// loop's range carries in the scheduler's memory. Only the scheduler orders that write
// before this read, so the checker does not look at the read.
template <typename T>
T handedOver(const T& value) {
  __tsan_ignore_thread_begin();
  const T copy = value;
  __tsan_ignore_thread_end();
  return copy;
}
#else
inline void handOffRelease(const void*) {}
inline void handOffAcquire(const void*) {}

template <typename T>
T handedOver(const T& value) {
  return value;
}
#endif

// Hands off (handOffRelease or handOffAcquire) the token when the scope ends, also when it
// ends by an exception.
class HandOffAtExit {
 public:
  HandOffAtExit(void (*handOff)(const void*), const void* token) : m_handOff(handOff), m_token(token) {}
  HandOffAtExit(const HandOffAtExit&) = delete;
  HandOffAtExit& operator=(const HandOffAtExit&) = delete;
  ~HandOffAtExit() { m_handOff(m_token); }

 private:
  void (*m_handOff)(const void*);
  const void* m_token;
};

#endif
