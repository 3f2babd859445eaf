#ifndef VORREL_RUN_RUN_SUPPORT_H
#define VORREL_RUN_RUN_SUPPORT_H

// Run support shared by every program: log tee, message builder, stopwatch, clocks,
// option map, handlers and the dimension exception classes.

#include "run/exceptions.h"
#include "run/handlers.h"
#include "run/message_builder.h"
#include "run/options.h"
#include "run/platform.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"

#endif
