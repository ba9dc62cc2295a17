#pragma once
// The test product's residency: the script action "open-residency:<locator>" grants the model
// file at <locator> (resource class 18), opens the session on a manifest of that one file as a
// blob and requests it; every later update polls the request and writes the first Resident
// state it sees to the transcript.

#include "drav_host_api/product_host.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace drav_test_product {

class TestResidency {
  public:
    // Adds the outcome to the open transcript line: "ok" or what refused it.
    void open(drav_host_api::ProductHost& host, std::string_view locator);
    void update(std::uint32_t call);

    bool resident() const noexcept { return resident_; }

  private:
    std::unique_ptr<drav_residency::ResourceSession> session_;
    std::optional<drav_residency::RequestHandle> request_;
    bool resident_ = false;
};

}  // namespace drav_test_product
