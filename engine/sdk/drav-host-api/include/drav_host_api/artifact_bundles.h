#pragma once
// Publication of artifact bundles and their writers.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class ArtifactBundleStore {
  protected:
    ~ArtifactBundleStore() = default;
};

}  // namespace drav_host_api
