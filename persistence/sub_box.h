#ifndef VORREL_PERSISTENCE_SUB_BOX_H
#define VORREL_PERSISTENCE_SUB_BOX_H

// The six process-wide sub-box settings: lower (b*) and upper (c*) corners of the part
// of the image that sublevel sets cover, as fractions of the box sides along axes 0, 1, 2.
// A driver writes them before any engine works; every engine's sublevel-set builder reads them.
extern float bx;
extern float by;
extern float bz;
extern float cx;
extern float cy;
extern float cz;

// Cell range [lo, hi) of each axis for a box of the given sizes: n * fraction + 0.5, cut
// toward zero, computed in double from the single-precision settings (bx = 0.45 on
// 10 cells gives 4). The axes from dim on are not part of the image and span their whole
// side: bz and cz do not apply to a 2-D image.
struct SubBoxRange {
  int lo[3];
  int hi[3];
};
SubBoxRange subBoxRange(const int* sizes, int dim);

// Throws a std::string naming the first setting outside 0..1 (NaN included); a driver may
// call it before any work, and the inclusion task calls it before its first set.
void requireValidSubBox();

#endif
