// Keeps the library non-empty until the control values arrive.
#include "drav_gameplay/shared_enums.h"
