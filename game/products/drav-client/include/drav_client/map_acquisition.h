#pragma once
// The client's acquisition of an offered map package. For now it names where a package's bytes
// were read from, which the package worker hands back with each result.

#include <cstdint>

namespace drav_client::map_acquisition {

enum class MapPackageLocation : std::uint8_t {
    Staged,  // the partly or fully downloaded file in the store's staging area
    Stored,  // the published package
};

}  // namespace drav_client::map_acquisition

namespace drav_client {
using map_acquisition::MapPackageLocation;
}  // namespace drav_client
