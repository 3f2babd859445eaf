#ifndef VORREL_CUBICAL_EUCL_BITSET_FILES_H
#define VORREL_CUBICAL_EUCL_BITSET_FILES_H

#include "cubical/eucl_bitset.h"

#endif
