/*
 * Both functions look into a captured exception by rethrowing it and catching it by type.
 * isOutOfMemory only classifies; outOfMemoryOnLevel wraps whatever it is given without classifying
 * it.
 */
#include "run/out_of_memory.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

bool isMemoryRequestMessage(const char* text) {
  const char head[] = "Memory request for ";
  const char tail[] = " failed";
  const std::size_t size = std::strlen(text);
  const std::size_t headSize = sizeof head - 1;
  const std::size_t tailSize = sizeof tail - 1;
  // The fixed parts take 19 and 7 characters, so a match has at least 27. The length test must
  // come first, as the tail is located by counting back from the end.
  return size > headSize + tailSize && std::strncmp(text, head, headSize) == 0 &&
         std::strcmp(text + size - tailSize, tail) == 0;
}

class LevelOutOfMemory : public std::exception {
 public:
  LevelOutOfMemory(int level, const char* reason) noexcept {
    std::snprintf(m_what, sizeof m_what, "The computation ran out of memory on level %d (%s)", level, reason);
  }
  const char* what() const noexcept override { return m_what; }

 private:
  char m_what[512];
};

}  // namespace

bool isOutOfMemory(const std::exception_ptr& failure) noexcept {
  // Rethrowing a null exception_ptr is undefined, hence this test; outOfMemoryOnLevel has none and
  // needs a non-null failure.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::runtime_error& error) {
    return isMemoryRequestMessage(error.what());
  } catch (...) {
    return false;
  }
}

std::exception_ptr outOfMemoryOnLevel(const std::exception_ptr& failure, int level) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return std::make_exception_ptr(LevelOutOfMemory(level, error.what()));
  } catch (...) {
  }
  return std::make_exception_ptr(LevelOutOfMemory(level, ""));
}
