/*
 * Parses the launch's command line and turns it into DRAV_ environment variables for the code that
 * runs afterwards. configureRuntimeOptions() drives it: OptionParser fills a ParsedOptions, then
 * arena paths, mode rules, asset staging and tooling are settled before the mode and preview
 * variables are written. Some options act during the parse itself: window size and --no-stats go
 * straight to the environment, and --name=value settings go to a recorded list. The result is 0 to
 * go on, 1 when information was printed and the run is done, and -1 when the launch is refused.
 */
#include "drav_native/launch/runtime_options.h"

#include "launch_state.h"
#include "settings.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace drav_native::launch;

// Each line gets the program path in place of its one %s, if it has one.
// clang-format off
constexpr std::string_view kUsageLines[] = {
    "Usage: %s [--mode game|forge|editor|playtest] [--map PATH] [--watch PATH] [--selection PATH]",
    "       [--camera fly|orbit|walk|inspect|celestial|underpass-a|underpass-b|underpass-relay|underpass-choke|material-detail] [--no-stats]",
    "       [--preview-session ID] [--window-width PIXELS] [--window-height PIXELS] [--fullscreen|--windowed]",
    "       [--connect HOST PORT] [--player-name NAME]",
    "       %s --mode asset-preview --asset PATH.glb [--asset-manifest PATH.json]",
    "       [--asset-view beauty|top|side|front|rear|rear-high|rear-low|near-end-on|engineering|cockpit|beauty-opposite|side-opposite|concept-primary|concept-opposite]",
    "       [--asset-team neutral|red|green] [--asset-control idle|forward|boost-forward|reverse|left|right|up]",
    "       [--asset-cannon-pitch DEGREES]",
    "       [--watch PATH.glb]",
    "       %s --tooling-capabilities",
};

// The words and the -12..12 range repeat what the parser accepts, so a change to
// valid_cannon_pitch() or to the asset word lists has to be carried over here by hand.
constexpr std::string_view kCapabilities =
    "[tooling-capabilities] protocols=asset-preview-v1 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering assetTeams=neutral,red,green watchPolicy=restart\n"
    "[tooling-capabilities] protocols=asset-preview-v2 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering assetTeams=neutral,red,green assetControls=idle,forward,boost-forward,reverse,left,right,up actuatorFx=manifest-owned watchPolicy=restart\n"
    "[tooling-capabilities] protocols=asset-preview-v3 assetViews=beauty,top,side,front,rear,rear-high,rear-low,near-end-on,engineering,cockpit,beauty-opposite,side-opposite,concept-primary,concept-opposite assetTeams=neutral,red,green assetControls=idle,forward,boost-forward,reverse,left,right,up actuatorFx=manifest-owned mechanicalJoints=bounded-revolute cannonPitchDegrees=-12..12 watchPolicy=restart\n";
// clang-format on

constexpr std::string_view kModes[] = {"game", "forge", "editor", "playtest", "asset-preview"};

// Puts the program path where a line has "%s" by plain text replacement, not by printf, so a
// percent sign in the path is harmless to the substitution. With the program "drav", "Usage: %s
// [--mode" becomes "Usage: drav [--mode".
void print_usage(std::string_view program) {
    std::string text;
    for (const std::string_view line : kUsageLines) {
        const std::size_t at = line.find("%s");
        if (at == std::string_view::npos) {
            text += line;
        } else {
            text += line.substr(0, at);
            text += program;
            // The 2 skips the two characters of "%s".
            text += line.substr(at + 2);
        }
        text += '\n';
    }
    // The whole text is built first and reported in one call.
    report_output(text);
}

// A whole decimal text of 1 to 65535.
bool valid_port(std::string_view text) {
    // At most five digits keeps the value at or below 99999, so the sum cannot overflow. Leading
    // zeros pass: "00080" is 80, while "65536" fails the range test at the end.
    if (text.empty() || text.size() > 5) return false;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Both ends of the range are included: "-12" and "12" pass, "12.5" does not. The text is kept as
// typed by the caller; this only judges it.
bool valid_cannon_pitch(std::string_view text) {
    const auto pitch = parse_float_text<double>(text);
    return pitch && std::isfinite(*pitch) && *pitch >= -12.0 && *pitch <= 12.0;
}

// What one step tells the loop: next goes on to the following word, finished means an information
// option has printed its text, refused means an error. configureRuntimeOptions() maps the last two
// to 1 and -1.
enum class Parse { next, finished, refused };

// Walks the words once, left to right, writing into the caller's ParsedOptions. The views it
// stores point into the argument array, so that array has to outlive the options. When an option
// is repeated, the later value replaces the earlier one.
class OptionParser {
  public:
    OptionParser(std::int32_t count, const char* const* arguments, ParsedOptions& options)
        : count_(count), arguments_(arguments), options_(options) {}

    Parse run() {
        // Word 0 is the program path and is skipped. value() moves index_ onto the word it takes,
        // so this increment then lands on the next option.
        for (index_ = 1; index_ < count_; ++index_) {
            const Parse step = one(argument(index_));
            if (step != Parse::next) return step;
        }
        return Parse::next;
    }

  private:
    // A null entry reads as empty text. As an option it matches nothing and ends as an unknown
    // option.
    std::string_view argument(std::int32_t index) const {
        const char* text = arguments_[index];
        return text != nullptr ? std::string_view(text) : std::string_view();
    }

    // The option's value, the next word; none when the option is the last word.
    std::optional<std::string_view> value() {
        if (index_ + 1 >= count_) return std::nullopt;
        // The next word is taken whatever it looks like: "--map --watch" gives a map named
        // "--watch" and uses up both words.
        return argument(++index_);
    }

    // The message is passed through "%s" so that a percent sign in it is printed rather than read
    // as a format.
    Parse refuse(const char* message) {
        report_error("%s", message);
        return Parse::refused;
    }

    // An option whose value must be one of `words`.
    template <std::size_t N>
    Parse word(const std::string_view (&words)[N], std::string_view& field, bool* given,
               const char* message) {
        const auto text = value();
        // The field is written only after this test, so a refused word leaves the default in
        // place.
        if (!text || word_index(words, *text) < 0) return refuse(message);
        field = *text;
        // The field has a default, so its value cannot show whether the option was typed. This
        // flag can, and configureRuntimeOptions() needs it to refuse asset options in other modes.
        if (given != nullptr) *given = true;
        return Parse::next;
    }

    // Only a missing word is refused here; whether the path exists or suits its purpose is left to
    // later steps.
    Parse path(std::optional<std::string_view>& field, const char* message) {
        const auto text = value();
        if (!text) return refuse(message);
        field = *text;
        return Parse::next;
    }

    // Handles one option together with the words that belong to it. A new option has to take
    // exactly its own words through value(), or the loop would read a leftover value as the next
    // option.
    Parse one(std::string_view option) {
        ParsedOptions& o = options_;
        if (option == "--help" || option == "-h") {
            print_usage(o.program);
            return Parse::finished;
        }
        if (option == "--help-settings") {
            report_output(drav_native::settings_help());
            return Parse::finished;
        }
        // A setting from the table as --name=value wins over the environment's.
        if (auto setting = drav_native::setting_override_from_argument(option)) {
            // Only recorded here, in command-line order; the value is checked when the settings
            // are read. "--window-width=800" takes this path, while "--window-width" followed by
            // "800" is handled as a named option further down.
            record_command_line_setting(std::move(*setting));
            return Parse::next;
        }
        if (option == "--mode")
            return word(kModes, o.mode, nullptr,
                        "--mode requires game, forge, editor, playtest, or asset-preview\n");
        if (option == "--map") return path(o.map, "--map requires a runtime-arena path\n");
        if (option == "--watch") return path(o.watch, "--watch requires a path\n");
        if (option == "--asset") return path(o.asset, "--asset requires a GLB path\n");
        if (option == "--asset-manifest")
            return path(o.asset_manifest, "--asset-manifest requires a JSON path\n");
        if (option == "--asset-view")
            return word(kAssetViews, o.asset_view, &o.asset_view_given,
                        "--asset-view requires beauty, top, side, front, rear, rear-high, "
                        "rear-low, near-end-on, engineering, cockpit, beauty-opposite, "
                        "side-opposite, concept-primary, or concept-opposite\n");
        if (option == "--asset-team")
            return word(kAssetTeams, o.asset_team, &o.asset_team_given,
                        "--asset-team requires neutral, red, or green\n");
        if (option == "--asset-control")
            return word(kAssetControls, o.asset_control, &o.asset_control_given,
                        "--asset-control requires idle, forward, boost-forward, reverse, left, "
                        "right, or up\n");
        if (option == "--asset-cannon-pitch") {
            const auto text = value();
            if (!text || !valid_cannon_pitch(*text))
                return refuse(
                    "--asset-cannon-pitch requires a finite value from -12 to 12 degrees\n");
            o.cannon_pitch = *text;
            o.cannon_pitch_given = true;
            return Parse::next;
        }
        if (option == "--preview-session") {
            const auto text = value();
            // The limit counts bytes, not characters, so a name with multi-byte characters reaches
            // 96 sooner.
            if (!text || text->empty() || text->size() > 96 || has_control_byte(*text))
                return refuse("--preview-session requires 1-96 bytes without control characters\n");
            o.session = *text;
            return Parse::next;
        }
        if (option == "--selection")
            return path(o.selection, "--selection requires a sidecar path\n");
        if (option == "--camera") {
            // The camera is optional and has no default, so word() fills a local view, and
            // o.camera is set only when the word was accepted.
            std::string_view camera;
            const Parse step = word(kCameras, camera, nullptr,
                                    "--camera requires fly, orbit, walk, inspect, celestial, "
                                    "underpass-a, underpass-b, underpass-relay, underpass-choke, "
                                    "or material-detail\n");
            if (step == Parse::next) o.camera = camera;
            return step;
        }
        if (option == "--window-width" || option == "--window-height") {
            // No message of its own: a missing value just refuses.
            const auto text = value();
            if (!text) return Parse::refused;
            // The text is written unchecked. The settings table has entries for both names and
            // applies their range of 1 to 8192 when the settings are read.
            set_environment(option == "--window-width" ? "DRAV_WINDOW_WIDTH" : "DRAV_WINDOW_HEIGHT",
                            *text);
            return Parse::next;
        }
        if (option == "--fullscreen") {
            // The last of --fullscreen and --windowed wins. With neither, the field stays empty
            // and write_launch_environment() decides by mode.
            o.window_mode = "fullscreen";
            return Parse::next;
        }
        if (option == "--windowed") {
            o.window_mode = "windowed";
            return Parse::next;
        }
        if (option == "--no-stats") {
            set_environment("DRAV_HIDE_STATS", "1");
            return Parse::next;
        }
        if (option == "--connect") {
            const auto host = value();
            // Without a host there is no attempt to read a port. Both words are checked before
            // either field is set, so connect_host and connect_port are present together; the code
            // that writes the network variables tests only the host and relies on that.
            const auto port = host ? value() : std::nullopt;
            if (!host || !port) return refuse("--connect requires HOST PORT\n");
            if (!valid_port(*port)) return refuse("--connect port must be between 1 and 65535\n");
            o.connect_host = *host;
            o.connect_port = *port;
            return Parse::next;
        }
        if (option == "--player-name") {
            const auto text = value();
            if (!text || text->empty()) return refuse("--player-name requires a non-empty name\n");
            o.player_name = *text;
            return Parse::next;
        }
        // A string_view carries its own length, so the text is printed with an explicit size
        // instead of relying on a terminator.
        report_error("Unknown option: %.*s\n", static_cast<int>(option.size()), option.data());
        print_usage(o.program);
        return Parse::refused;
    }

    std::int32_t count_;
    const char* const* arguments_;
    ParsedOptions& options_;
    std::int32_t index_ = 1;
};

// Game mode changes the working directory, and the product needs absolute arena paths: a
// relative --map or DRAV_RUNTIME_ARENA is made full against the starting working directory.
bool make_arena_paths_full(ParsedOptions& options) {
    if (options.map) {
        const auto full = full_path(*options.map);
        if (!full) {
            report_error("Current runtime Arena does not resolve to a regular path: %.*s\n",
                         static_cast<int>(options.map->size()), options.map->data());
            return false;
        }
        // The full path goes to its own member, while options.map keeps the text as typed and goes
        // on saying whether --map was given.
        options.map_path = *full;
    }
    // This runs with --map as well: an inherited path that does not resolve refuses the launch
    // even though write_launch_environment() would later replace the variable.
    const auto inherited = environment("DRAV_RUNTIME_ARENA");
    if (inherited && !inherited->empty()) {
        const std::string text(*inherited);
        const auto full = full_path(text);
        if (!full) {
            report_error("Current runtime Arena does not resolve to a regular path: %s\n",
                         text.c_str());
            return false;
        }
        set_environment("DRAV_RUNTIME_ARENA", *full);
    }
    return true;
}

// Game mode does its package set-up here, not merely a check. Asset-preview falls through to true,
// because its own checks are made in stage_asset_preview().
bool check_mode_rules(const ParsedOptions& o) {
    if (o.mode == "game") return configure_game_package(o);
    if (o.mode == "editor" || o.mode == "playtest") {
        if (!o.map) {
            report_error("--mode %.*s requires --map PATH\n", static_cast<int>(o.mode.size()),
                         o.mode.data());
            return false;
        }
        return true;
    }
    // Each of these fields is empty unless its option was typed, so testing them finds the option
    // itself, not a value inherited from the environment.
    if (o.mode == "forge" &&
        (o.map || o.watch || o.selection || o.camera || o.session || o.connect_host)) {
        report_error(
            "forge is isolated and does not accept map, watch, selection, camera, "
            "preview-session, or network options\n");
        return false;
    }
    return true;
}

void write_launch_environment(const ParsedOptions& o) {
    // A typed window option wins in each mode. Without one, game mode forces fullscreen over an
    // inherited DRAV_FULLSCREEN, and the other modes leave the inherited value as it is.
    if (o.window_mode)
        set_environment("DRAV_FULLSCREEN", *o.window_mode == "fullscreen" ? "1" : "0");
    else if (o.mode == "game")
        set_environment("DRAV_FULLSCREEN", "1");
    set_environment("DRAV_RUNTIME_MODE", o.mode);
    if (o.map) set_environment("DRAV_RUNTIME_ARENA", o.map_path);
}

void write_preview_and_network_environment(const ParsedOptions& o) {
    // Asset-preview accepts --watch too, but its path is kept out of the editor's watch variable.
    if (o.watch && o.mode != "asset-preview")
        set_environment("DRAV_EDITOR_PREVIEW_WATCH", *o.watch);
    if (o.session) set_environment("DRAV_EDITOR_PREVIEW_SESSION", *o.session);
    if (o.selection) set_environment("DRAV_EDITOR_SELECTION_PATH", *o.selection);
    if (o.camera) set_environment("DRAV_EDITOR_CAMERA_MODE", *o.camera);
    if (o.connect_host) {
        set_environment("DRAV_NETWORK_MODE", "client");
        set_environment("DRAV_NETWORK_HOST", *o.connect_host);
        // Safe to dereference because the parser sets the port whenever it sets the host. With
        // --connect the three network variables replace inherited ones; without it an inherited
        // DRAV_NETWORK_MODE stands.
        set_environment("DRAV_NETWORK_PORT", *o.connect_port);
    } else {
        set_environment_if_unset("DRAV_NETWORK_MODE", "offline");
    }
    // A typed name replaces an inherited one. "Pilot" is used only when connecting and only when
    // the variable is unset.
    if (o.player_name)
        set_environment("DRAV_PLAYER_NAME", *o.player_name);
    else if (o.connect_host)
        set_environment_if_unset("DRAV_PLAYER_NAME", "Pilot");
}

std::string text_or_none(const std::optional<std::string_view>& text) {
    return text ? std::string(*text) : std::string("none");
}

// Sets the window title and audio defaults of the mode, then writes its status line to standard
// output; game mode gets neither. The editor respects an inherited DRAV_AUDIO_DISABLED, while
// forge and asset-preview overwrite it.
void finish_mode(const ParsedOptions& o) {
    if (o.mode == "editor" || o.mode == "playtest") {
        set_environment_if_unset("DRAV_WINDOW_TITLE",
                                 o.mode == "editor" ? "Dravmark Map Preview" : "Dravmark Playtest");
        if (o.mode == "editor") set_environment_if_unset("DRAV_AUDIO_DISABLED", "1");
        // The map path is known to be filled here, since check_mode_rules() refuses these two
        // modes without --map. A session or watch path that was not given prints as "none".
        std::printf("[preview] protocol=1 mode=%.*s session=%s map=%s watch=%s\n",
                    static_cast<int>(o.mode.size()), o.mode.data(), text_or_none(o.session).c_str(),
                    o.map_path.c_str(), text_or_none(o.watch).c_str());
    } else if (o.mode == "forge") {
        set_environment_if_unset("DRAV_WINDOW_TITLE", "DRAV Forge");
        set_environment_if_unset("DRAV_HIDE_STATS", "1");
        set_environment("DRAV_AUDIO_DISABLED", "1");
        std::printf("[forge] protocol=1 shell=engine-native viewport=production process=single\n");
    } else if (o.mode == "asset-preview") {
        set_environment_if_unset("DRAV_WINDOW_TITLE", "Dravmark Asset Preview");
        set_environment("DRAV_AUDIO_DISABLED", "1");
        print_asset_preview_line(o);
    }
    // Output to a pipe is normally held in a buffer, so without the flush a process waiting for
    // the status line could wait long after the launch.
    std::fflush(stdout);
}

}  // namespace

extern "C" std::int32_t configureRuntimeOptions(std::int32_t argument_count,
                                                const char* const* arguments) {
    // Start from a clean state: settings recorded by an earlier call would otherwise be mixed with
    // those of this command line.
    reset_snapshots();
    clear_command_line_settings();
    ParsedOptions options;
    if (argument_count > 0 && arguments != nullptr && arguments[0] != nullptr)
        options.program = arguments[0];
    // With a null array a positive count is cut to 1, so that neither the scan below nor the
    // parser reads a word from it.
    if (arguments == nullptr) argument_count = argument_count > 0 ? 1 : argument_count;

    if (argument_count >= 2) {
        // The scan runs before the parser, so a combination with other words is refused before any
        // of them has an effect. It looks at each word, also one that would have been another
        // option's value.
        for (std::int32_t i = 1; i < argument_count; ++i) {
            if (arguments[i] == nullptr ||
                std::string_view(arguments[i]) != "--tooling-capabilities")
                continue;
            // A count of 2 is the program path plus this one word.
            if (argument_count == 2) {
                report_output(kCapabilities);
                return 1;
            }
            report_error("--tooling-capabilities must be used alone\n");
            return -1;
        }
    }

    switch (OptionParser(argument_count, arguments, options).run()) {
        case Parse::finished:
            return 1;
        case Parse::refused:
            return -1;
        case Parse::next:
            break;
    }

    // The order matters: paths are made full while the starting working directory still holds, and
    // only then does check_mode_rules() set up the game package.
    if (!make_arena_paths_full(options)) return -1;
    if (!check_mode_rules(options)) return -1;

    // Stays in its default state outside asset-preview, yet is still handed to
    // configure_tooling().
    StagedAsset staged;
    if (options.mode == "asset-preview") {
        if (!stage_asset_preview(options, staged)) return -1;
    } else if (options.asset || options.asset_manifest || options.asset_view_given ||
               options.asset_team_given || options.asset_control_given ||
               options.cannon_pitch_given) {
        report_error(
            "--asset, --asset-manifest, --asset-view, --asset-team, --asset-control, and "
            "--asset-cannon-pitch require --mode asset-preview\n");
        return -1;
    }
    if (!configure_tooling(options, staged)) return -1;

    write_launch_environment(options);
    // Game mode already configured its package in check_mode_rules(); the other modes do it here,
    // after the mode and arena variables have been written.
    if (options.mode != "game" && !configure_explicit_package(options)) return -1;
    write_preview_and_network_environment(options);
    finish_mode(options);
    return 0;
}
