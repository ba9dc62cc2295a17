#pragma once
// The host's log function of the host services table.

#include <cstdint>

// Writes one product log line: the message alone and a line feed, flushed, level 3 on standard
// error and levels 1 and 2 on standard output. 0 written, 2 refused arguments, 3 the write or
// flush failed. The category is checked but not written.
extern "C" std::int32_t dravProductApplicationHostWriteLogV1(void* context, std::uint32_t level,
                                                             const char* category,
                                                             std::uint32_t category_length,
                                                             const char* message,
                                                             std::uint32_t message_length);
