#ifndef VORREL_CUBICAL_EUCL_BITSET_POINTS_H
#define VORREL_CUBICAL_EUCL_BITSET_POINTS_H

#include "cubical/eucl_bitset.h"

#endif
