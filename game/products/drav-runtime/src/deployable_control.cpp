#include "drav_runtime/deployable_control.h"

#include "drav_runtime/relay_construction.h"
