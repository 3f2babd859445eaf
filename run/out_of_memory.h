#ifndef VORREL_RUN_OUT_OF_MEMORY_H
#define VORREL_RUN_OUT_OF_MEMORY_H

#include <exception>

// Whether a failure is a failed allocation: the standard bad_alloc, or the runtime_error
// "Memory request for ... failed" that the bitmaps and the chain complex make of one.
bool isOutOfMemory(const std::exception_ptr& failure) noexcept;

// The failure that reports a failed allocation while computing `level`: a std::exception
// "The computation ran out of memory on level <level> (<what the allocation said>)". It is
// made without allocating (its text in a buffer of its own, the reason cut to fit), so it
// can be made where the allocation failed.
std::exception_ptr outOfMemoryOnLevel(const std::exception_ptr& failure, int level) noexcept;

#endif
