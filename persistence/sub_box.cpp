/*
 * Turns the process-wide corner fractions into cell ranges and, separately, checks them; the
 * conversion does no checking, so the check must run first for ranges to stay inside the box.
 */
#include "persistence/sub_box.h"

#include <charconv>
#include <string>

#include "run/message_builder.h"

float bx = 0.0f;
float by = 0.0f;
float bz = 0.0f;
float cx = 1.0f;
float cy = 1.0f;
float cz = 1.0f;

namespace {

int cornerCell(int size, float fraction) {
  // In float, 10 * 0.45f would round up to 4.5 and give 5; in double it stays just below and gives
  // 4.
  return static_cast<int>(size * static_cast<double>(fraction) + 0.5);
}

}  // namespace

SubBoxRange subBoxRange(const int* sizes, int dim) {
  const float lower[3] = {bx, by, bz};
  const float upper[3] = {cx, cy, cz};
  SubBoxRange range{};
  for (int axis = 0; axis < 3; ++axis) {
    const bool applies = axis < dim;
    range.lo[axis] = applies ? cornerCell(sizes[axis], lower[axis]) : 0;
    // Read for unused axes too, so `sizes` needs three entries even in 2-D.
    range.hi[axis] = applies ? cornerCell(sizes[axis], upper[axis]) : sizes[axis];
  }
  return range;
}

void requireValidSubBox() {
  const char* names[6] = {"bx", "by", "bz", "cx", "cy", "cz"};
  const float values[6] = {bx, by, bz, cx, cy, cz};
  for (int k = 0; k < 6; ++k) {
    // Negated so that NaN, which fails both comparisons, is rejected.
    if (!(values[k] >= 0.0f && values[k] <= 1.0f)) {
      std::string message;
      // The shortest text that reads back as the value: a value just beyond 1 shows as such.
      char text[32];
      // No terminator is written: the text ends at written.ptr.
      const std::to_chars_result written = std::to_chars(text, text + sizeof text, values[k]);
      message << "Sub-box option " << names[k] << "=" << std::string(text, written.ptr)
              << " must lie between 0 and 1";
      throw message;
    }
  }
}
