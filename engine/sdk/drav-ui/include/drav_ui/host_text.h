#pragma once
// HostUiTextMeasurer: measures through the host's text shaping, so that a screen is laid out with
// the shaping its text is drawn with, and falls back to the deterministic measurer whenever the
// host cannot answer or answers out of range.

#include "drav_ui/layout.h"

namespace drav_host_api {
class ProductHost;
}

namespace drav_ui {

class HostUiTextMeasurer final : public UiTextMeasurer {
  public:
    // Probes the service once; `available` is whether the probe was answered.
    explicit HostUiTextMeasurer(drav_host_api::ProductHost& host);

    std::uint64_t metrics_revision() const noexcept override;
    UiTextMetrics measure(std::string_view text, const UiTextStyle& style, std::int32_t max_width,
                          std::int32_t max_lines, float scale,
                          float text_scale) const noexcept override;

    bool available() const noexcept { return available_; }

    // Host pixels per document pixel; 1.0 unless the owner sets it.
    float pixel_ratio = 1.0f;

  private:
    drav_host_api::ProductHost& host_;
    bool available_ = false;
};

}  // namespace drav_ui
