#pragma once
// HeadlessTestHost: the real host services behind a ProductHost, in-process and windowless, for
// tests that run the product's simulation on the host's own physics (Bullet). It owns a reset
// host record and reads the host's own services table for the capabilities it was asked for
// (physics by default), with two groups replaced: the clock is a settable one that stands still
// between advances (fixed 1/60 s steps unless told otherwise), and the log is captured rather
// than written. The physics world, if the product left one, is destroyed when the host ends.
//
// With the network group (0x2000) the product reaches the process's one UDP transport, shut
// down (and the packet crypto's shared algorithms released) when the host ends. The content
// group and the resources group (0x10000) read the files named in HeadlessHostFiles through the
// host's own content bindings; the content store group (0x40000) works in `content_root` with
// the commit worker started as the host's start starts it.

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/raw_product_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drav_native {
struct ContentBindings;
struct ProductApplicationHost;
}  // namespace drav_native

namespace drav_headless {

struct CapturedLogLine {
    std::uint32_t level;
    std::string category;
    std::string message;
};

// The files behind the content, resources and content store groups; an empty text is absent.
struct HeadlessHostFiles {
    std::string runtime_arena;       // content 1; resource 12 without a locator or by this path
    std::string ship_manifest;       // content 3
    std::string packaged_catalogue;  // resource 13; resource 12 names files of its Maps folder
    std::string asset_root;          // models, sounds and catalogues by locator
    std::string content_root;        // the content store's folder (required with 0x40000)
};

class HeadlessTestHost {
  public:
    static constexpr std::uint64_t kDefaultCapabilities = drav_entry_abi::kCapabilityPhysics;
    // What a hosted match needs: physics, the UDP transport, resources and the content store.
    static constexpr std::uint64_t kMatchCapabilities =
        drav_entry_abi::kCapabilityPhysics | drav_entry_abi::kCapabilityNetwork |
        drav_entry_abi::kCapabilityResources | drav_entry_abi::kCapabilityContentStore;

    explicit HeadlessTestHost(std::uint64_t capability_flags = kDefaultCapabilities);
    // Aborts when the files cannot be bound (a text over 4095 bytes or with a control byte) or
    // the commit worker cannot start.
    HeadlessTestHost(std::uint64_t capability_flags, const HeadlessHostFiles& files);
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
    // How many lines log() would return, without copying them.
    std::size_t log_size() const;
    // The messages, each followed by a line feed.
    std::string log_text() const;
    void clear_log();
    // Also writes each message, as the host would, to standard output (errors to standard error).
    void set_log_echo(bool echo) noexcept;

    struct Clock;
    struct LogCapture;

  private:
    std::uint64_t capability_flags_;
    std::unique_ptr<drav_native::ProductApplicationHost> record_;
    std::unique_ptr<drav_native::ContentBindings> bindings_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<drav_entry_abi::RawProductHost> host_;
};

}  // namespace drav_headless
