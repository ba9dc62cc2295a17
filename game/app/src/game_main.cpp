#include "game_main.h"

#include "drav_entry_abi/application_entry.h"
#include "drav_game_product/game_application.h"
#include "drav_scenario_hooks/registry.h"

#include <limits>
#include <vector>

// The host's run (drav_native); a test links its own in its place.
extern "C" std::int32_t dravRunGameDesktopV1(
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table, std::int32_t argument_count,
    const char* const* arguments);

namespace drav_game_app {
namespace {

// The game with the scenario hooks its launch's parameters arm (none for a normal game).
class HookedGameApplication final : public drav_game_product::GameApplication {
  public:
    HookedGameApplication() : GameApplication(&drav_scenario_hooks::registry()) {}
};

}  // namespace

drav_entry_abi::ApplicationDescriptor descriptor() noexcept {
    return {kIdentity, kDisplayName, kKind, kCapabilityFlags};
}

int exit_status(std::int32_t host_result) noexcept {
    const auto value = static_cast<std::uint32_t>(host_result);
    return value < 256 ? static_cast<int>(value) : 1;
}

}  // namespace drav_game_app

int game_main(std::span<const std::string> arguments) {
    using Entry = drav_entry_abi::ApplicationEntry<drav_game_app::HookedGameApplication>;
    const auto description = drav_game_app::descriptor();
    // The count is checked before the strings are looked at: the outcome is the same, and the
    // check does not have to walk 2^31 arguments first.
    if (arguments.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return 2;
    }
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return 2;
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);

    // The context and the three tables live in this frame for the whole run.
    drav_entry_abi::EntryConstructor constructor;
    drav_entry_abi::RawApplicationEntryTableV1 entry_table = Entry::entry_table(&constructor);
    drav_entry_abi::RawPresentationTableV1 presentation = *entry_table.presentation;
    drav_entry_abi::RawAudioTableV1 audio = *entry_table.audio;
    entry_table.presentation = &presentation;
    entry_table.audio = &audio;
    const auto raw = drav_entry_abi::RawApplicationDescriptorV1::from(description);

    const std::int32_t result = dravRunGameDesktopV1(
        &raw, &entry_table, static_cast<std::int32_t>(arguments.size()), pointers.data());
    return drav_game_app::exit_status(result);
}
