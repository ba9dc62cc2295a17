#pragma once
// HeadlessTestHost: the real host services behind a ProductHost, in-process and windowless, for
// tests that run the product's simulation on the host's own physics (Bullet). It owns a reset
// host record and reads the host's own services table for the capabilities it was asked for
// (physics by default), with two groups replaced: the clock is a settable one that stands still
// between advances (fixed 1/60 s steps unless told otherwise), and the log is captured rather
// than written. The physics world, if the product left one, is destroyed when the host ends.

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/raw_product_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drav_native {
struct ProductApplicationHost;
}

namespace drav_headless {

struct CapturedLogLine {
    std::uint32_t level;
    std::string category;
    std::string message;
};

class HeadlessTestHost {
  public:
    static constexpr std::uint64_t kDefaultCapabilities = drav_entry_abi::kCapabilityPhysics;

    explicit HeadlessTestHost(std::uint64_t capability_flags = kDefaultCapabilities);
    ~HeadlessTestHost();
    HeadlessTestHost(const HeadlessTestHost&) = delete;
    HeadlessTestHost& operator=(const HeadlessTestHost&) = delete;

    // The product's view of the host; its table is the one this host built.
    drav_entry_abi::RawProductHost& host() noexcept { return *host_; }
    // The host record behind the table (its physics world among others).
    drav_native::ProductApplicationHost& record() noexcept { return *record_; }
    bool has_physics_world() const noexcept;
    // Bodies in the host's world now (0 without a world).
    std::size_t physics_body_count() const noexcept;

    // The clock the product reads. Time is origin + steps × step; a step is 1/60 s by default,
    // so step n reads n × 10^9 / 60 nanoseconds, rounded down, without drift.
    std::uint64_t now_nanoseconds() const noexcept;
    void advance(std::uint64_t steps = 1) noexcept;
    // Both keep the current time as the new origin.
    void set_now_nanoseconds(std::uint64_t nanoseconds) noexcept;
    void set_step_nanoseconds(std::uint64_t nanoseconds) noexcept;

    // What the product logged, in order. Safe to call while product workers log.
    std::vector<CapturedLogLine> log() const;
    // The messages, each followed by a line feed.
    std::string log_text() const;
    void clear_log();
    // Also writes each message, as the host would, to standard output (errors to standard error).
    void set_log_echo(bool echo) noexcept;

    struct Clock;
    struct LogCapture;

  private:
    std::unique_ptr<drav_native::ProductApplicationHost> record_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<drav_entry_abi::RawProductHost> host_;
};

}  // namespace drav_headless
