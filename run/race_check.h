#ifndef VORREL_RUN_RACE_CHECK_H
#define VORREL_RUN_RACE_CHECK_H

// Hand-offs between threads that ThreadSanitizer cannot see by itself: the scheduler's
// library is not instrumented, so the order it gives (a task runs after it was handed
// over, a loop returns after its bodies) is told to the checker here. Everything a thread
// did before handOffRelease(token) happens before what another thread does after a later
// handOffAcquire(token). Without ThreadSanitizer they compile to nothing.

#if defined(__SANITIZE_THREAD__)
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

// Releases the token when the scope ends, also when it ends by an exception.
class HandOffReleaseAtExit {
 public:
  explicit HandOffReleaseAtExit(const void* token) : m_token(token) {}
  HandOffReleaseAtExit(const HandOffReleaseAtExit&) = delete;
  HandOffReleaseAtExit& operator=(const HandOffReleaseAtExit&) = delete;
  ~HandOffReleaseAtExit() { handOffRelease(m_token); }

 private:
  const void* m_token;
};

// Acquires the token when the scope ends, also when it ends by an exception.
class HandOffAcquireAtExit {
 public:
  explicit HandOffAcquireAtExit(const void* token) : m_token(token) {}
  HandOffAcquireAtExit(const HandOffAcquireAtExit&) = delete;
  HandOffAcquireAtExit& operator=(const HandOffAcquireAtExit&) = delete;
  ~HandOffAcquireAtExit() { handOffAcquire(m_token); }

 private:
  const void* m_token;
};

#endif
