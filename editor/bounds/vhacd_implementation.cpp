// The one place the decomposition library's implementation is compiled.
#define ENABLE_VHACD_IMPLEMENTATION 1
#include <VHACD.h>
