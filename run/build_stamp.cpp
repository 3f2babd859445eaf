// The banner's build stamp. Not part of the run support library: each program compiles
// this file right before it is linked, so the stamp is that of the program's last link.

#include "run/platform.h"

const char* buildDate() { return __DATE__; }
const char* buildTime() { return __TIME__; }
