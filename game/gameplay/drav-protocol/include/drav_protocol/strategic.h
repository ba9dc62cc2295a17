#pragma once
// The identity text by which the replicated power-grid state names an actor: a ship's pilot,
// or a deployable written as a target. Client identities follow exactly the same rule.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_protocol::strategic {

// What an actor identity designates as a target.
struct StrategicTargetIdentity {
    enum class Kind : std::uint8_t { Actor, Deployable };

    Kind kind;
    std::string_view actor{};     // Actor: the identity text
    std::int64_t deployable = 0;  // Deployable: the identifier, above 0

    friend bool operator==(const StrategicTargetIdentity&,
                           const StrategicTargetIdentity&) = default;
};

class StrategicActorId {
  public:
    static constexpr std::string_view kDeployablePrefix = "deployable-";

    // 1 to 64 bytes, no blank at either end, no control character.
    static std::optional<StrategicActorId> try_new(std::string_view text) noexcept;
    // "deployable-" and the decimal digits of an identifier above 0.
    static std::optional<StrategicActorId> try_from_deployable_id(std::int64_t id) noexcept;

    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }
    // None for a malformed "deployable-" reference.
    std::optional<StrategicTargetIdentity> target_identity() const noexcept;

    friend bool operator==(const StrategicActorId&, const StrategicActorId&) = default;

  private:
    StrategicActorId() = default;

    std::array<char, 64> bytes_{};
    std::uint8_t length_ = 0;
};

}  // namespace drav_protocol::strategic

namespace drav_protocol {
using strategic::StrategicActorId;
using strategic::StrategicTargetIdentity;
}  // namespace drav_protocol
