#pragma once
// The model preparation table the desktop host lends to the product's residency workers.

#include <drav_entry_abi/residency_records_v1.h>

extern "C" const drav_entry_abi::RawModelPreparationTableV1* dravModelPreparationApiV1();
