#include "run/out_of_memory.h"

#include <new>
#include <stdexcept>
#include <string>

#include "run/message_builder.h"

namespace {

bool isMemoryRequestMessage(const std::string& text) {
  const std::string head = "Memory request for ";
  const std::string tail = " failed";
  return text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool isOutOfMemory(const std::exception_ptr& failure) {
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

std::exception_ptr outOfMemoryOnLevel(const std::exception_ptr& failure, int level) {
  std::string reason;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
  }
  std::string message;
  message << "The computation ran out of memory on level " << level << " (" << reason << ")";
  return std::make_exception_ptr(std::runtime_error(message));
}
