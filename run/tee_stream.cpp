#include "run/tee_stream.h"

ofstreamcout fcout;
