/*
 * Works out how many pixels a logical length takes. Framebuffer and window sizes give a base
 * scale, the user's scale multiplies it, and the text scale is carried beside it. UiDisplay keeps
 * the last answer and reuses it while the sizes, the native flag and both scales stay the same.
 */
#include "drav_ui/display.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drav_ui {

namespace numeric = drav_core::numeric;

std::int32_t density_pixels(float scale, float value) noexcept {
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    return numeric::f32_to_i32_saturating(std::floor(value * scale + 0.5f));
}

std::int32_t UiDensity::pixels(float value) const noexcept {
    return density_pixels(scale, value);
}

namespace {

float base_for(std::int32_t fw, std::int32_t fh, std::int32_t ww, std::int32_t wh, bool native) {
    // Sizes below 1 give the neutral scale and keep the divisions below away from zero.
    if (ww < 1 || wh < 1 || fw < 1 || fh < 1) return 1.0f;
    const float ratio = std::max(std::min(numeric::i32_to_f32(fw) / numeric::i32_to_f32(ww),
                                          numeric::i32_to_f32(fh) / numeric::i32_to_f32(wh)),
                                 1.0f);
    if (native) return std::min(ratio, 2.0f);
    const float reference =
        std::min(numeric::i32_to_f32(ww) / 1920.0f, numeric::i32_to_f32(wh) / 1080.0f);
    // A window narrower than 960 or lower than 540 keeps a canvas of that size, drawn smaller:
    // the interface is laid out for at least that much room, and would otherwise be cut off at
    // the window's edges.
    const float small =
        std::min({numeric::i32_to_f32(ww) / 960.0f, numeric::i32_to_f32(wh) / 540.0f, 1.0f});
    // A 480 by 540 window with an equal framebuffer has ratio 1, reference 0.25 and small 0.5. The
    // result is 0.5, which leaves a canvas 960 wide.
    return std::min(std::max(reference, ratio * small), 2.0f);
}

}  // namespace

float UiDisplayDensityPolicy::base_scale(bool native) const noexcept {
    return base_for(framebuffer_width, framebuffer_height, window_width, window_height, native);
}

void UiDisplay::store_metrics(std::int32_t framebuffer_width, std::int32_t framebuffer_height,
                              std::int32_t window_width, std::int32_t window_height) noexcept {
    if (framebuffer_width == framebuffer_width_ && framebuffer_height == framebuffer_height_ &&
        window_width == window_width_ && window_height == window_height_)
        return;
    framebuffer_width_ = framebuffer_width;
    framebuffer_height_ = framebuffer_height;
    window_width_ = window_width;
    window_height_ = window_height;
    cache_.reset();
}

UiDensity UiDisplay::density_for(std::int32_t fw, std::int32_t fh, bool native) noexcept {
    // The cache compares bits because a NaN scale never equals itself as a float and would miss on
    // each call.
    const auto user_bits = drav_core::bit_cast<std::uint32_t>(user_scale);
    const auto text_bits = drav_core::bit_cast<std::uint32_t>(text_scale);
    if (cache_ && cache_->framebuffer_width == fw && cache_->framebuffer_height == fh &&
        cache_->native == native && cache_->user_scale_bits == user_bits &&
        cache_->text_scale_bits == text_bits)
        return cache_->answer;

    // Stored window sizes count only for the framebuffer they came with. Otherwise the framebuffer
    // stands in for its own window, which makes the ratio 1.
    const bool stored = framebuffer_width_ > 0 && framebuffer_height_ > 0 && window_width_ > 0 &&
                        window_height_ > 0 && framebuffer_width_ == fw && framebuffer_height_ == fh;
    const float base = stored ? base_for(fw, fh, window_width_, window_height_, native)
                              : base_for(fw, fh, fw, fh, native);
    const float user = std::isfinite(user_scale) ? std::clamp(user_scale, 0.75f, 2.0f) : 1.0f;
    const float scale = base * user;
    UiDensity answer{1.0f, 1.0f};
    // A scale that is not finite and positive leaves both answers at 1, so the text scale is
    // dropped too.
    if (std::isfinite(scale) && scale > 0.0f) {
        answer.scale = scale;
        answer.text_scale = std::isfinite(text_scale) ? std::clamp(text_scale, 0.8f, 2.0f) : 1.0f;
    }
    cache_ = Cached{fw, fh, native, user_bits, text_bits, answer};
    return answer;
}

}  // namespace drav_ui
