#pragma once
// Looks for a secret in every block the program releases while a ReleasedBlockScan is alive.
// Only a binary that links the object library drav_test_released_block_scan has the scanning
// deallocation functions, so each secret-wiping test runs in a binary of its own.

#include <string_view>

namespace drav_test {

class ReleasedBlockScan {
  public:
    // Starts counting released blocks and those holding `text`, which must outlive the scan.
    explicit ReleasedBlockScan(std::string_view text);
    ~ReleasedBlockScan();
    ReleasedBlockScan(const ReleasedBlockScan&) = delete;
    ReleasedBlockScan& operator=(const ReleasedBlockScan&) = delete;

    // Blocks released during the last scan, and how many of them held its text; still readable
    // after the scan closed.
    static int released();
    static int leaked();
    // Releases between pause and resume (the test's own copies) are not looked at.
    void pause();
    void resume();
};

}  // namespace drav_test
