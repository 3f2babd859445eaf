#ifndef VORREL_CUBICAL_EUCL_BITSET_SUB_BOX_H
#define VORREL_CUBICAL_EUCL_BITSET_SUB_BOX_H

#include "cubical/eucl_bitset.h"

#endif
