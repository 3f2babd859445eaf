#ifndef VORREL_RUN_OUT_OF_MEMORY_H
#define VORREL_RUN_OUT_OF_MEMORY_H

#include <exception>

// Whether a failure is a failed allocation: the standard bad_alloc, or the runtime_error
// "Memory request for ... failed" that the bitmaps and the chain complex make of one.
bool isOutOfMemory(const std::exception_ptr& failure);

// The failure that reports a failed allocation while computing `level`: a runtime_error
// "The computation ran out of memory on level <level> (<what the allocation said>)".
std::exception_ptr outOfMemoryOnLevel(const std::exception_ptr& failure, int level);

#endif
