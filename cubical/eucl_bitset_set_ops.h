#ifndef VORREL_CUBICAL_EUCL_BITSET_SET_OPS_H
#define VORREL_CUBICAL_EUCL_BITSET_SET_OPS_H

#include "cubical/eucl_bitset.h"

#endif
