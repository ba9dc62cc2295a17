#pragma once
// Whole-file replacement shared by the settings files.

#include <string_view>

namespace drav_native {

// Creates the missing parent folders, writes `content` to "<path>.tmp.<pid>" beside the target,
// flushes it to disk, renames it over the target and flushes the folder. False on any failure;
// the temporary file it created is then removed and the previous file is left as it was.
bool write_file_atomically(const char* path, std::string_view content) noexcept;

}  // namespace drav_native
