#pragma once
// The client half of the launch-origin run: the six cases, each staged on the hosted server on
// every frame, steered to its cannon pitch, fired, and checked in order (the authoritative launch,
// the presented projectile and its reveal, and for plasma the impact on the target's shield);
// then the launch-flash slots filled to their capacity. It reads the server half's report
// (weapon_launch_origin_authority.h) directly and reaches the world through the services below.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "drav_host_api/log.h"
#include "drav_presentation/scene.h"
#include "drav_scenario_hooks/weapon_launch_origin_geometry.h"
#include "drav_scenarios/launch_origin_case.h"
#include "drav_scenarios/weapon_launch_origin.h"

namespace drav_scenario_hooks::weapon_launch_origin {
struct WeaponLaunchOriginReport;
}

namespace drav_game_product::acceptance::weapon_launch_origin {

using drav_scenario_hooks::weapon_launch_origin::WeaponLaunchOriginGeometry;
using drav_scenario_hooks::weapon_launch_origin::WeaponLaunchOriginReport;

// The owner's ship as the hosted server presents it.
struct PresentedShip {
    float cannon_pitch = 0.0f;
    std::optional<std::uint16_t> charge_permille;
    std::optional<bool> starved;
};

// A projectile of the world presentation; kind 0 plasma, 1 rocket.
struct PresentedProjectile {
    std::uint32_t id = 0;
    Vec3 position{};
    float scale = 1.0f;
    float alpha = 1.0f;
    std::uint8_t kind = 0;
    std::uint8_t flag = 1;
    std::uint8_t owner = 0;
};

struct FlashTelemetry {
    std::uint64_t spawned = 0;
    std::uint64_t retired = 0;
    std::uint64_t dropped = 0;
    std::uint64_t active = 0;
    std::uint64_t impacts_on_target = 0;
};

class WeaponLaunchOriginServices {
  public:
    virtual ~WeaponLaunchOriginServices() = default;
    virtual drav_host_api::LogSink& log() = 0;
    // The owner's record in the hosted server's world presentation state.
    virtual std::optional<PresentedShip> owner_ship() = 0;
    // The owner's own presentation state's cannon pitch.
    virtual std::optional<float> owner_presentation_pitch() = 0;
    virtual std::span<const PresentedProjectile> projectiles() = 0;
    virtual FlashTelemetry telemetry(std::uint8_t target) = 0;
    virtual const drav_ship_data::PreparedShip* ship_product() = 0;
    virtual std::optional<WeaponLaunchOriginGeometry> stage(
        const drav_scenarios::WeaponLaunchOriginCase& launch_case, bool fill_target) = 0;
    virtual bool retire_rockets() = 0;
    // One launch-flash request into the world presentation.
    virtual void admit_flash(const Vec3& position, const Vec3& direction, std::uint64_t key,
                             std::uint32_t shot, std::uint8_t parity) = 0;
};

// The frame's controls the run asks for.
struct LaunchCommand {
    std::uint8_t target = 0;
    std::int16_t pitch_command = 0;
    bool primary_fire = false;
    bool guided_press = false;
};

enum class AuditOutcome : std::uint8_t { Pending, Accepted, Rejected };
struct Audit {
    AuditOutcome outcome = AuditOutcome::Pending;
    std::uint16_t charge_permille = 0;
    float damage = 0.0f;  // in units
    std::string line;     // the rejection line
};

// Pending until a launch of the owner's newer than the baseline; accepted when it carries the
// expected shot sequence, the case's charge, cost and damage and left within 0.0001 of O.
Audit audit_plasma_launch(const WeaponLaunchOriginReport& report, std::uint8_t case_index,
                          std::uint8_t owner, const WeaponLaunchOriginGeometry& geometry,
                          std::uint64_t baseline, std::int32_t expected_shot_sequence);
// Accepted when the launch names the case's cell and left within 0.0001 of O.
Audit audit_rocket_launch(const WeaponLaunchOriginReport& report, std::uint8_t case_index,
                          std::uint8_t owner, const WeaponLaunchOriginGeometry& geometry,
                          std::uint64_t baseline);

// The run's states, in the order a plasma case walks them; a rocket case goes from Trigger to
// LaunchWindow and ends after Hold, a plasma case ends after ImpactHold. The numbers are the
// phases the proof cameras are chosen by.
enum class LaunchOriginState : std::uint8_t {
    Prepare = 0,
    Baseline = 1,
    Charge = 2,
    Trigger = 3,
    LaunchWindow = 4,
    Hold = 5,
    ImpactCamera = 6,
    ImpactWindow = 7,
    ImpactHold = 8,
    PeakPrepare = 9,
    PeakBaseline = 10,
    PeakHold = 11,
    Passed = 12,
};
std::string_view state_name(LaunchOriginState state) noexcept;

class WeaponLaunchOriginRun {
  public:
    explicit WeaponLaunchOriginRun(std::uint8_t view) : view_(view) {}

    // The command step of a frame whose server half has its report: stages the case (or the
    // peak) and answers the controls; an application error otherwise.
    std::expected<LaunchCommand, std::uint32_t> command(WeaponLaunchOriginServices& services,
                                                        const WeaponLaunchOriginReport& report);
    // The step after the server's update.
    std::expected<void, std::uint32_t> advance(WeaponLaunchOriginServices& services,
                                               const WeaponLaunchOriginReport& report);

    LaunchOriginState state() const noexcept { return state_; }
    std::uint64_t case_index() const noexcept { return case_index_; }
    std::uint32_t frame_counter() const noexcept { return frame_counter_; }
    std::int32_t plasma_shots() const noexcept { return plasma_shots_; }
    bool staged() const noexcept { return staged_; }
    const std::optional<drav_presentation::Camera>& camera() const noexcept {
        return proof_camera_;
    }

  private:
    using Step = std::expected<void, std::uint32_t>;
    Step prepare(WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r);
    Step baseline(WeaponLaunchOriginServices& s);
    Step charge(WeaponLaunchOriginServices& s);
    Step launch_window(WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r);
    Step hold(WeaponLaunchOriginServices& s);
    Step impact_camera_step(WeaponLaunchOriginServices& s);
    Step impact_window(WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r);
    Step peak_prepare(WeaponLaunchOriginServices& s);
    Step peak_baseline(WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r);
    Step peak_hold(WeaponLaunchOriginServices& s, const WeaponLaunchOriginReport& r);
    // The end of a case: the next case's Prepare, or PeakPrepare after the last.
    Step end_case(WeaponLaunchOriginServices& s);
    // Every move of the machine: the state line, then the new state with its frame counter at 0.
    Step set_state(WeaponLaunchOriginServices& s, LaunchOriginState next);
    const Case& current() const noexcept { return kCases[case_index_ % kCaseCount]; }
    std::uint8_t index() const noexcept { return static_cast<std::uint8_t>(case_index_); }
    std::optional<const PresentedProjectile*> find_projectile(WeaponLaunchOriginServices& s,
                                                              std::uint8_t owner) const;

    std::optional<std::uint32_t> observed_;
    std::optional<drav_presentation::Camera> proof_camera_;
    std::uint64_t case_index_ = 0;
    std::uint64_t plasma_baseline_ = 0;
    std::uint64_t rocket_baseline_ = 0;
    std::uint64_t impact_baseline_ = 0;
    bool staged_ = false;
    WeaponLaunchOriginGeometry geometry_{};
    std::uint32_t frame_counter_ = 0;
    std::int32_t plasma_shots_ = 0;
    float shield_before_ = 0.0f;
    bool camera_placed_ = false;
    bool full_charge_logged_ = false;
    std::uint8_t view_ = 0;
    LaunchOriginState state_ = LaunchOriginState::Prepare;
};

}  // namespace drav_game_product::acceptance::weapon_launch_origin
