// The allocation-failure hook: tests make the Nth allocateZeroed call fail to reach the programs'
// out-of-memory paths. Only tests include this header.
#pragma once

#include <cstdint>

// Makes the Nth allocateZeroed call from now fail (1 = the next one); 0 turns failures off.
void failAllocationAt(int32_t n);
