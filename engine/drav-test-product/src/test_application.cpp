/*
 * Runs a test application from environment variables: they are parsed into a config at
 * construction, and a bad value becomes an exception there. Each lifecycle entry then passes its
 * name and call number to run, which carries out the matching script items and records them in the
 * transcript. An update goes on to publish a test scene and the scripted audio sources, and may
 * ask the host to exit. Update numbers count from 1 and drive the script, the fade, the motion in
 * the scenes and the audio windows alike.
 */
#include "drav_test_product/test_application.h"

#include "drav_core/bits.h"
#include "drav_core/bounded_vec.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_test_product/transcript.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace drav_test_product {

using drav_host_api::ProductHost;

namespace {

constexpr std::string_view kScriptVariable = "DRAV_TEST_PRODUCT_SCRIPT";
constexpr std::string_view kUpdatesVariable = "DRAV_TEST_PRODUCT_UPDATES";
constexpr std::string_view kPresentationVariable = "DRAV_TEST_PRODUCT_PRESENTATION";
constexpr std::string_view kEffectKindVariable = "DRAV_TEST_PRODUCT_EFFECT_KIND";
// Updates of one fade from opaque to black and back.
constexpr std::uint32_t kFadePeriod = 60;
constexpr std::string_view kAudioVariable = "DRAV_TEST_PRODUCT_AUDIO";
constexpr std::string_view kLogCategory = "test-product";
constexpr std::uint64_t kContentCapacity = 65536;

// The whole text must be decimal digits that fit 32 bits. from_chars stops at the first foreign
// character, so "12x" is caught by the end check, "4294967296" by the error code, and a sign or
// leading space by both.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Create and destroy call run with a null host. run uses the pointer without a check for most host
// actions, so parse_item relies on this test to refuse such items early.
bool has_host(std::string_view entry) {
    return entry == "initialize" || entry == "update" || entry == "shutdown";
}

// Reads one item such as "update@3=fail:7", which gives entry update, call 3, action Fail and
// number 7. The first equals sign splits the item, so later ones stay part of the action's text.
std::expected<ScriptItem, std::string> parse_item(std::string_view item) {
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) return std::unexpected("expected entry[@n]=action");
    std::string_view target = item.substr(0, equals);
    const std::string_view action = item.substr(equals + 1);
    ScriptItem parsed;
    if (const auto at = target.find('@'); at != std::string_view::npos) {
        const auto call = parse_u32(target.substr(at + 1));
        // run takes a call number of 0 to mean every call of the entry, so 0 is not accepted as an
        // explicit number.
        if (!call || *call == 0) return std::unexpected("the call after @ is not a number from 1");
        parsed.call = *call;
        target = target.substr(0, at);
    }
    if (target != "create" && target != "initialize" && target != "update" &&
        target != "shutdown" && target != "destroy")
        return std::unexpected("unknown entry \"" + std::string(target) + "\"");
    parsed.entry = target;

    if (action == "throw") {
        parsed.action = ScriptItem::Action::Throw;
        return parsed;
    }
    if (action.starts_with("fail:")) {
        // Initialize and update hand the result of run back to their caller. The other entries
        // drop it, so a failure code there would have no effect.
        if (target != "initialize" && target != "update")
            return std::unexpected("only initialize and update can fail with a code");
        const auto code = parse_u32(action.substr(5));
        if (!code) return std::unexpected("the failure code is not a 32-bit number");
        parsed.action = ScriptItem::Action::Fail;
        parsed.number = *code;
        return parsed;
    }
    // Create has no host, but its entry is handed the table: content can be read through it.
    const bool needs_host = action == "exit" || action == "physics-world" ||
                            action.starts_with("log:") ||
                            (action.starts_with("read-content:") && target != "create");
    // With this check "create=read-content:5" passes, while "destroy=read-content:5" and
    // "create=exit" are refused.
    if (needs_host && !has_host(target))
        return std::unexpected("the action needs the host, which " + std::string(target) +
                               " does not have");
    if (action == "exit") {
        parsed.action = ScriptItem::Action::Exit;
        return parsed;
    }
    if (action == "physics-world") {
        parsed.action = ScriptItem::Action::PhysicsWorld;
        return parsed;
    }
    if (action.starts_with("log:")) {
        const std::string_view rest = action.substr(4);
        const auto colon = rest.find(':');
        // Without a colon, substr takes the whole rest and the next check refuses the item before
        // colon + 1 is used. Later colons belong to the text: "log:2:a:b" gives level 2 and text
        // "a:b". A semicolon cannot appear in it, because parse_script splits there first.
        const auto level = parse_u32(rest.substr(0, colon));
        if (colon == std::string_view::npos || !level)
            return std::unexpected("expected log:<level>:<text>");
        parsed.action = ScriptItem::Action::Log;
        parsed.number = *level;
        parsed.text = rest.substr(colon + 1);
        return parsed;
    }
    if (action.starts_with("open-residency:")) {
        if (!has_host(target))
            return std::unexpected("the action needs the host, which " + std::string(target) +
                                   " does not have");
        parsed.action = ScriptItem::Action::OpenResidency;
        // The number skipped is the length of the prefix tested above, and the two must change
        // together. What follows is handed to the residency object as it stands.
        parsed.text = action.substr(15);
        return parsed;
    }
    if (action.starts_with("signal:")) {
        if (!has_host(target))
            return std::unexpected("signals are raised only from initialize, update and shutdown");
        const auto number = parse_u32(action.substr(7));
        if (!number || *number == 0 || *number > 64)
            return std::unexpected("the signal is not a number from 1 to 64");
        parsed.action = ScriptItem::Action::Signal;
        parsed.number = *number;
        return parsed;
    }
    if (action.starts_with("read-content:")) {
        const auto number = parse_u32(action.substr(13));
        if (!number) return std::unexpected("the content number is not a 32-bit number");
        parsed.action = ScriptItem::Action::ReadContent;
        parsed.number = *number;
        return parsed;
    }
    return std::unexpected("unknown action \"" + std::string(action) + "\"");
}

// Follows the whole-text rule of parse_u32, but also takes a minus sign, a fraction and an
// exponent. The decimal point is a dot whatever the locale.
std::optional<float> parse_float(std::string_view text) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads one source such as "7,sounds/engine.wav,10-40,loop,gain=0.5": identity 7, playing in
// updates 10 to 40, looping at half gain. Three fields are required and options follow in any
// order; a repeated option overwrites the earlier one. Commas separate the fields, so an asset
// path cannot contain one.
std::expected<AudioScriptItem, std::string> parse_audio_item(std::string_view item) {
    std::vector<std::string_view> parts;
    // Empty parts are kept, so positions do not shift. A trailing comma therefore yields an empty
    // option, which is refused below as unknown.
    while (true) {
        const auto comma = item.find(',');
        parts.push_back(item.substr(0, comma));
        if (comma == std::string_view::npos) break;
        item = item.substr(comma + 1);
    }
    if (parts.size() < 3) return std::unexpected("expected <id>,<asset>,<first>-<last>");
    AudioScriptItem parsed;
    std::uint64_t id = 0;
    const auto [id_end, id_error] =
        std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), id);
    if (parts[0].empty() || id_error != std::errc() ||
        id_end != parts[0].data() + parts[0].size() || id == 0)
        return std::unexpected("the identity is not a number from 1");
    parsed.id = id;
    parsed.asset = parts[1];
    // A lone "10" has no dash: the first number parses, the last stays empty and the item is
    // refused. An open end is written "10-0", since publish_audio reads a last update of 0 as no
    // end.
    const auto dash = parts[2].find('-');
    const auto first = parse_u32(parts[2].substr(0, dash));
    const auto last = dash == std::string_view::npos ? std::optional<std::uint32_t>()
                                                     : parse_u32(parts[2].substr(dash + 1));
    if (!first || !last || *first == 0) return std::unexpected("expected <first>-<last> updates");
    parsed.first = *first;
    parsed.last = *last;
    for (std::size_t i = 3; i < parts.size(); ++i) {
        const std::string_view option = parts[i];
        if (option == "loop") {
            parsed.looping = true;
        } else if (option == "relative") {
            parsed.listener_relative = true;
        } else if (option == "stopped") {
            parsed.playing = false;
        } else if (option == "pending") {
            // These numbers are not interpreted here; audio_residency gives them back unchanged as
            // the state of the source.
            parsed.residency = 1;
        } else if (option == "unavailable") {
            parsed.residency = 2;
        } else if (option.starts_with("gain=") || option.starts_with("pitch=")) {
            // Searching for the equals sign serves both names, whose prefixes differ in length.
            const auto value = parse_float(option.substr(option.find('=') + 1));
            if (!value) return std::unexpected("the number of \"" + std::string(option) + "\"");
            (option.starts_with("gain=") ? parsed.gain : parsed.pitch) = *value;
        } else if (option.starts_with("generation=")) {
            const auto value = parse_u32(option.substr(11));
            if (!value) return std::unexpected("the generation is not a 32-bit number");
            parsed.generation = *value;
        } else if (option.starts_with("at=")) {
            std::string_view rest = option.substr(3);
            // Each round consumes one coordinate up to the next colon. When the text runs out, the
            // rest becomes empty and parse_float refuses it, so "at=1:2" fails at the third
            // coordinate instead of leaving it at its default.
            for (float& coordinate : parsed.position) {
                const auto colon = rest.find(':');
                const auto value = parse_float(rest.substr(0, colon));
                if (!value) return std::unexpected("expected at=<x>:<y>:<z>");
                coordinate = *value;
                rest =
                    colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            }
            // Kept apart from the coordinates so that "at=0:0:0" differs from no position at all.
            parsed.positioned = true;
        } else {
            return std::unexpected("unknown option \"" + std::string(option) + "\"");
        }
    }
    return parsed;
}

// An unset variable and one set to nothing both give an empty view, which callers treat as "use
// the default". The copy into a string supplies the terminating zero getenv needs. The returned
// view points into the process environment and does not own its characters.
std::string_view environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// Room for the one frame it publishes.
constexpr drav_presentation::PresentationCapacities kPresentationCapacities{4, 8, 4, 4};
constexpr std::uint64_t kAudioSources = 512;
constexpr std::uint32_t kCanvasWidth = 1280;
constexpr std::uint32_t kCanvasHeight = 720;
// The game's air absorption for explosions.
constexpr float kExplosionAirAbsorption = 1.5f;
// Pins the exact bit pattern. 1.5 is exact in binary, with only the top fraction bit set, so any
// other value typed above stops the build.
static_assert(drav_core::bit_cast<std::uint32_t>(kExplosionAirAbsorption) == 0x3FC00000u);
// What update answers when the store refuses a value of its frame.
constexpr std::uint32_t kPresentationRefused = 3;

// A constructor cannot return an error, so the parse error becomes an exception before the members
// are built.
TestProductConfig config_or_throw() {
    auto config = TestProductConfig::from_environment();
    if (!config) throw std::runtime_error(config.error());
    return std::move(*config);
}

}  // namespace

// Separates three outcomes in the transcript: an error by its debug text, content that was found,
// and content that is absent. A failed read is recorded and does not fail the entry. The length is
// whatever the buffer holds afterwards, whichever outcome it was.
void record_content_read(drav_host_api::ContentSource& host, std::uint32_t number) {
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kContentCapacity);
    const auto read = host.read_content(number, buffer);
    const std::string result =
        !read ? drav_host_api::debug_string(read.error()) : (*read ? "found" : "absent");
    Transcript::process().action(
        fmt::format(R"({{"action":"read-content","content":{},"result":{},"length":{}}})", number,
                    json_string(result), buffer.size()));
}

// Splits at semicolons and keeps the order, which is the order run acts in. One bad item rejects
// the whole script; an empty script gives an empty list.
std::expected<std::vector<ScriptItem>, std::string> parse_script(std::string_view script) {
    std::vector<ScriptItem> items;
    std::size_t index = 0;
    while (!script.empty()) {
        const auto semicolon = script.find(';');
        const std::string_view item = script.substr(0, semicolon);
        script =
            semicolon == std::string_view::npos ? std::string_view() : script.substr(semicolon + 1);
        // Counted before empty items are skipped, so the message gives the position as written: in
        // "update=exit;;oops" the bad item is number 3.
        ++index;
        if (item.empty()) continue;
        auto parsed = parse_item(item);
        if (!parsed) {
            return std::unexpected(
                fmt::format("{} item {} \"{}\": {}", kScriptVariable, index, item, parsed.error()));
        }
        items.push_back(std::move(*parsed));
    }
    return items;
}

// Uses the same splitting and numbering as parse_script, with commas dividing the fields inside an
// item.
std::expected<std::vector<AudioScriptItem>, std::string> parse_audio_script(std::string_view text) {
    std::vector<AudioScriptItem> items;
    std::size_t index = 0;
    while (!text.empty()) {
        const auto semicolon = text.find(';');
        const std::string_view item = text.substr(0, semicolon);
        text =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
        ++index;
        if (item.empty()) continue;
        auto parsed = parse_audio_item(item);
        if (!parsed)
            return std::unexpected(
                fmt::format("{} item {} \"{}\": {}", kAudioVariable, index, item, parsed.error()));
        items.push_back(std::move(*parsed));
    }
    return items;
}

// Stops at the first variable that does not parse and names it in the error. A variable that is
// unset or empty leaves the config's default in place, so an empty environment gives a valid
// config.
std::expected<TestProductConfig, std::string> TestProductConfig::from_environment() {
    TestProductConfig config;
    if (const auto updates = environment(kUpdatesVariable); !updates.empty()) {
        const auto parsed = parse_u32(updates);
        if (!parsed)
            return std::unexpected(
                fmt::format("{} \"{}\" is not a decimal 32-bit number", kUpdatesVariable, updates));
        config.updates = *parsed;
    }
    auto script = parse_script(environment(kScriptVariable));
    if (!script) return std::unexpected(script.error());
    config.script = std::move(*script);
    if (const auto presentation = environment(kPresentationVariable); !presentation.empty()) {
        if (presentation == "fade") {
            config.presentation = TestPresentation::Fade;
        } else if (presentation == "effects") {
            config.presentation = TestPresentation::Effects;
        } else {
            return std::unexpected(fmt::format("{} \"{}\" is neither \"fade\" nor \"effects\"",
                                               kPresentationVariable, presentation));
        }
    }
    if (const auto kind = environment(kEffectKindVariable); !kind.empty()) {
        const auto parsed = parse_u32(kind);
        // The kind is later cast to a signed 32-bit number for the mesh effect, so the upper half
        // of the unsigned range is refused here: 2147483648 would turn negative.
        if (!parsed || *parsed > 0x7FFFFFFFu)
            return std::unexpected(
                fmt::format("{} \"{}\" is not an effect kind", kEffectKindVariable, kind));
        config.glow_kind = *parsed;
    }
    auto audio = parse_audio_script(environment(kAudioVariable));
    if (!audio) return std::unexpected(audio.error());
    config.audio = std::move(*audio);
    return config;
}

// A triangle wave over 60 updates. Update 1 is step 0 and gives 30/30 = 1, update 31 gives 0,
// update 46 gives 15/30 = 0.5, and update 61 is opaque again. Update 0 is treated like update 1,
// because 0 - 1 would wrap around and land on step 15.
float test_fade_opacity(std::uint32_t update) {
    const auto step = static_cast<float>((update == 0 ? 0 : update - 1) % kFadePeriod);
    const float half = static_cast<float>(kFadePeriod / 2);
    return std::fabs(half - step) / half;
}

TestApplication::TestApplication() : TestApplication(config_or_throw()) {}

TestApplication::TestApplication(TestProductConfig config)
    : config_(std::move(config)), presentation_(kPresentationCapacities), audio_(kAudioSources) {
    // The constructor has no host: only "throw" can act here.
    (void)run("create", 1, nullptr);
    // Counted after the script has run, so a scripted throw in create leaves this counter alone.
    // The destructor does not run for an object whose constructor threw, so the destroyed count
    // stays in step.
    constructed_.fetch_add(1);
}

// Destructors are noexcept by default, and a scripted throw in destroy would then end the process
// instead of reaching the caller. It still does so if the destructor runs while another exception
// is unwinding. The count comes first so that a throwing destroy is counted too.
TestApplication::~TestApplication() noexcept(false) {
    destroyed_.fetch_add(1);
    (void)run("destroy", 1, nullptr);
}

std::expected<void, std::uint32_t> TestApplication::initialize(ProductHost& host) {
    // The counter is raised before use, so "initialize@1" means the first call. Update and
    // shutdown count in the same way.
    return run("initialize", ++initialize_calls_, &host);
}

// The script acts first, and its failure code takes precedence: nothing is published and no exit
// is requested on that call. Otherwise a refused frame gives kPresentationRefused. A scripted
// throw leaves at once and skips the remaining steps.
std::expected<void, std::uint32_t> TestApplication::update(ProductHost& host, double, float) {
    const std::uint32_t call = ++update_calls_;
    auto result = run("update", call, &host);
    // Comes after the script, so a residency opened by this very call is already included. It also
    // runs when the script failed the call.
    residency_.update(call);
    if (result && !publish_presentation(call)) result = std::unexpected(kPresentationRefused);
    // Equality makes this a single request: with a limit of 3 it is made on call 3 and not
    // repeated on call 4. A limit of 0 turns it off, and a failed call 3 skips it altogether.
    if (result && config_.updates != 0 && call == config_.updates) {
        const bool handed_over = host.request_exit();
        Transcript::process().action(
            fmt::format(R"({{"action":"exit","reason":"updates","handed_over":{}}})", handed_over));
    }
    return result;
}

// Shutdown returns nothing, so the result of run is dropped; a scripted throw still gets out.
void TestApplication::shutdown(ProductHost& host) {
    (void)run("shutdown", ++shutdown_calls_, &host);
}

// The order matters on failure: when the scene is refused, the audio set is neither cleared nor
// published and stays as the previous update left it.
bool TestApplication::publish_presentation(std::uint32_t update) {
    return publish_test_presentation(presentation_, config_, update) && publish_audio(update);
}

namespace {

using namespace drav_presentation;

// value() would throw if the identity or path were refused. The callers pass small fixed
// identities, different from those of the lights in the same scene.
MeshInstance cube_mesh(std::uint64_t id) {
    return MeshInstance(PresentationId::try_new(id).value(),
                        AssetLocator::try_new("models/cube.glb").value());
}

SceneLight directional_light(std::uint64_t id) {
    // The initialisers are positional, so they depend on the member order of SceneLight; a member
    // inserted there would shift the values after it.
    return SceneLight{PresentationId::try_new(id).value(),
                      {1.0f, 0.95f, 0.9f},
                      {},
                      {-0.4f, -1.0f, 0.3f},
                      1.0f,
                      0.0f,
                      0.0f,
                      0,
                      static_cast<std::uint8_t>(SceneLightKind::Directional)};
}

// A small cube carrying a weapon effect: colour and intensity, then width and length factor.
MeshInstance effect_mesh(std::uint64_t id, std::int32_t kind, Vec3 position, Vec3 scale,
                         Vec3 velocity, std::array<float, 6> parameters) {
    MeshInstance mesh = cube_mesh(id);
    mesh.position = position;
    mesh.scale = scale;
    mesh.velocity = velocity;
    mesh.material.effect = MeshEffect{kind, parameters};
    return mesh;
}

// Builds the scene for the weapon effects. Each push is guarded by the result so far, so the first
// refusal stops the later ones and the caller gets false. The configured kind applies to the glow;
// the tracer and the beam have fixed kinds.
bool push_effects_scene(PresentationDraft& draft, const TestProductConfig& config,
                        std::uint32_t update) {
    Camera camera;
    camera.eye = {0.0f, 2.0f, -10.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 100.0f;
    bool accepted = draft.set_camera(camera) == CameraAnswer::Accepted;
    // An orange glow at the origin, wide around its small cube.
    accepted =
        accepted && draft
                        .push_mesh(effect_mesh(1, static_cast<std::int32_t>(config.glow_kind),
                                               {0.0f, 0.0f, 0.0f}, {0.3f, 0.3f, 0.3f}, {},
                                               {1.0f, 0.55f, 0.15f, 3.0f, 6.0f, 1.0f}))
                        .is_accepted();
    // A blue tracer crossing above it, one sweep every 90 updates.
    const float sweep = static_cast<float>((update == 0 ? 0 : update - 1) % 90) / 90.0f;
    // The tracer's x runs from -3 towards 3. Update 1 gives -3, update 46 gives 0, update 90 gives
    // about 2.93, and update 91 starts again at -3.
    accepted = accepted && draft
                               .push_mesh(effect_mesh(2, 1, {-3.0f + 6.0f * sweep, 1.5f, 0.0f},
                                                      {0.3f, 0.3f, 0.3f}, {6.0f, 0.0f, 0.0f},
                                                      {0.4f, 0.8f, 1.0f, 3.0f, 0.25f, 2.0f}))
                               .is_accepted();
    // A violet beam below it, four units along x from its start (scale z is its length).
    MeshInstance beam = effect_mesh(3, 7, {-2.0f, -1.5f, 0.0f}, {0.6f, 0.05f, 4.0f},
                                    {1.0f, 0.0f, 0.0f}, {1.0f, 0.3f, 0.9f, 2.5f, 0.15f, 1.0f});
    // Points the cube's forward axis along x, so its z scale of 4 stretches from x = -2 to x = 2.
    // If no rotation can be formed, the beam keeps the default one and is still pushed.
    if (const auto along_x = Quaternion::from_forward_up({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}))
        beam.rotation = *along_x;
    accepted = accepted && draft.push_mesh(beam).is_accepted();
    return accepted && draft.push_light(directional_light(4)).is_accepted();
}

// Builds the scene used both without a presentation setting and for the fade: one turning cube,
// two lights, and a panel with a line of text. As in the effects scene, one refusal skips the
// remaining pushes.
bool push_default_scene(PresentationDraft& draft, std::uint32_t update) {
    Camera camera;
    camera.eye = {0.0f, 2.0f, -6.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 100.0f;
    bool accepted = draft.set_camera(camera) == CameraAnswer::Accepted;

    MeshInstance cube = cube_mesh(1);
    // A quarter turn every 90 updates, so that successive frames differ.
    const auto turn = Quaternion::from_forward_up(
        {static_cast<float>(update % 90) / 90.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    // The forward vector leans further towards x with each update and snaps back at multiples of
    // 90. At update 45 it is (0.5, 0, 1), about 27 degrees from the z axis. Without a result the
    // cube keeps its default rotation.
    if (turn) cube.rotation = *turn;
    accepted = accepted && draft.push_mesh(cube).is_accepted();

    SceneLight ambient{PresentationId::try_new(3).value(),
                       {0.2f, 0.22f, 0.28f},
                       {},
                       {},
                       1.0f,
                       0.0f,
                       0.0f,
                       0,
                       static_cast<std::uint8_t>(SceneLightKind::Ambient)};
    accepted = accepted && draft.push_light(directional_light(2)).is_accepted() &&
               draft.push_light(ambient).is_accepted();

    const PixelRect canvas{0, 0, static_cast<std::int32_t>(kCanvasWidth),
                           static_cast<std::int32_t>(kCanvasHeight)};
    // The panel and the text below are laid out together: the text starts 12 pixels inside the
    // panel (16 + 12 = 28) and is 24 smaller both ways, 336 by 24 against 360 by 48. Moving one
    // means moving the other.
    accepted =
        accepted &&
        draft.push_ui_rectangle({{16, 16, 360, 48}, canvas, 1, 0x203048E0u, 1.0f}, 6.0f, 0.0f)
            .is_accepted();
    UiTextStyle style;
    (void)style.family.write_str("Inter");
    style.size = 18.0f;
    style.line_height = 22.0f;
    style.weight = 600;
    return accepted && draft
                           .push_ui_text({{28, 28, 336, 24}, canvas, 2, 0xFFFFFFFFu, 1.0f},
                                         "Dravmark test product", style)
                           .is_accepted();
}

}  // namespace

// Builds a whole frame in a draft and publishes it only when the store accepted each value. False
// means nothing was published for this update, and update turns that into its refusal code.
bool publish_test_presentation(drav_presentation::PresentationStore& store,
                               const TestProductConfig& config, std::uint32_t update) {
    // Opacity belongs to the frame as a whole, so the fade needs no scene of its own.
    const float opacity =
        config.presentation == TestPresentation::Fade ? test_fade_opacity(update) : 1.0f;
    auto draft = store.begin(kCanvasWidth, kCanvasHeight, opacity);
    if (!draft) return false;
    const bool accepted = config.presentation == TestPresentation::Effects
                              ? push_effects_scene(*draft, config, update)
                              : push_default_scene(*draft, update);
    if (!accepted) return false;
    store.publish();
    return true;
}

// Rebuilds the set of sources from the script on each update. A source leaves by not being added
// again, so an empty set is published as well. A refused asset or source returns before publish.
bool TestApplication::publish_audio(std::uint32_t update) {
    audio_.clear();
    for (const AudioScriptItem& item : config_.audio) {
        // Both ends are inclusive: "10-40" is skipped at update 9, present from 10 to 40 and
        // skipped again at 41. A last update of 0 leaves the window open.
        if (update < item.first || (item.last != 0 && update > item.last)) continue;
        auto asset = drav_audio::AudioAssetLocator::try_new(item.asset);
        if (!asset) return false;
        drav_audio::AudioSource source(item.id, std::move(*asset));
        source.generation = item.generation;
        source.gain = item.gain;
        source.pitch = item.pitch;
        source.playing = item.playing;
        source.looping = item.looping;
        source.listener_relative = item.listener_relative;
        // Without "at=" the source keeps its own default position instead of being placed at the
        // origin.
        if (item.positioned)
            source.position =
                drav_audio::AudioPoint{item.position[0], item.position[1], item.position[2]};
        if (!audio_.set_source(source)) return false;
    }
    audio_.publish();
    return true;
}

// Starts from the game's composition and lets the environment replace parts of it. False means the
// pass list was malformed; the record then still holds the game's passes, because the new ones are
// collected in a local array first.
bool TestApplication::composition(drav_entry_abi::RawRenderCompositionV1& record) {
    drav_entry_abi::write_game_composition(record);
    if (std::string_view text = environment("DRAV_TEST_PRODUCT_COMPOSITION"); !text.empty()) {
        std::uint32_t kinds[drav_entry_abi::kMaxRenderPasses] = {};
        std::uint32_t count = 0;
        while (!text.empty()) {
            const auto comma = text.find(',');
            const auto kind = parse_u32(text.substr(0, comma));
            // The count is tested before the write, so a full array refuses one more entry instead
            // of writing past its end. An empty entry, as in "1,,2", does not parse and is refused
            // too.
            if (!kind || count == drav_entry_abi::kMaxRenderPasses) return false;
            kinds[count++] = *kind;
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
        record.pass_count = count;
        // Copies the whole array, not just the entries read, so that zeros replace what is left of
        // a longer game list.
        std::copy(std::begin(kinds), std::end(kinds), record.pass_kinds);
    }
    // Only the exact text "0" removes the fragment path. Length and characters are cleared
    // together so that no stale path remains behind a zero length.
    if (environment("DRAV_TEST_PRODUCT_SHADOW_FRAGMENT") == "0") {
        record.shadow.fragment_path_length = 0;
        std::fill(std::begin(record.shadow.fragment_path), std::end(record.shadow.fragment_path),
                  '\0');
    }
    return true;
}

// The profile follows from the path alone. "sounds/explosion-1.wav" is not queued and gets arena
// reverb and an air absorption of 1.5; a path under "sounds/music/" is queued and gets neither.
// The bass trim needs the exact engine path.
drav_audio::AudioProfile TestApplication::audio_profile(
    const drav_audio::AudioAssetLocator& locator) const {
    const std::string_view path = locator.as_str();
    drav_audio::AudioProfile profile;
    profile.queued = path.starts_with("sounds/music/");
    profile.arena_reverb = !profile.queued;
    profile.engine_bass_trim = path == "sounds/engine.wav";
    profile.air_absorption = path.starts_with("sounds/explosion-") ? kExplosionAirAbsorption : 0.0f;
    return profile;
}

drav_entry_abi::AudioResidency TestApplication::audio_residency(
    const drav_audio::AudioSource& source) const {
    drav_entry_abi::AudioResidency answer;
    // The search does not stop at a match, so the last item with this identity decides. Update
    // windows are not considered, and an identity absent from the script gets the default answer.
    for (const AudioScriptItem& item : config_.audio)
        if (item.id == source.id) answer.state = item.residency;
    return answer;
}

// The reports are counted and their content is ignored.
void TestApplication::audio_playback(const drav_audio::AudioSource&, std::uint32_t) {
    ++playback_reports_;
}

// Carries out the matching items in script order. Fail and throw end the walk, while other actions
// continue it. With "update=log:2:a;update@3=fail:7;update=exit", call 3 logs and then fails with
// 7 before reaching the exit; call 4 logs and requests the exit. Errors from the host are recorded
// in the transcript and do not change the result.
std::expected<void, std::uint32_t> TestApplication::run(std::string_view entry, std::uint32_t call,
                                                        ProductHost* host) {
    auto& transcript = Transcript::process();
    for (const auto& item : config_.script) {
        if (item.entry != entry || (item.call != 0 && item.call != call)) continue;
        switch (item.action) {
            case ScriptItem::Action::Fail:
                transcript.action(fmt::format(R"({{"action":"fail","code":{}}})", item.number));
                return std::unexpected(item.number);
            case ScriptItem::Action::Throw:
                // Recorded before the throw, since nothing after it would run.
                transcript.action(R"({"action":"throw"})");
                throw std::runtime_error(
                    fmt::format("scripted throw entry={} call={}", entry, call));
            case ScriptItem::Action::Exit: {
                // The host is used unchecked here and in the log, physics and residency cases.
                // That rests on parse_item refusing these actions for create and destroy, so a
                // config built by hand must keep the same rule.
                const bool handed_over = host->request_exit();
                transcript.action(
                    fmt::format(R"({{"action":"exit","handed_over":{}}})", handed_over));
                break;
            }
            case ScriptItem::Action::Log: {
                const auto logged =
                    drav_host_api::LogSinkExt::log(*host, item.number, kLogCategory, item.text);
                transcript.action(fmt::format(
                    R"({{"action":"log","level":{},"result":{}}})", item.number,
                    json_string(logged ? "ok" : drav_host_api::to_string(logged.error()))));
                break;
            }
            case ScriptItem::Action::PhysicsWorld: {
                // The vector is dereferenced without a check because its components are fixed,
                // ordinary numbers. The created world is not kept beyond this case; only success
                // or the error text goes into the transcript.
                const auto created = host->create_physics_world(
                    *drav_host_api::PhysicsVector3::try_new(0.0F, -9.75F, 0.0F));
                transcript.action(fmt::format(
                    R"({{"action":"physics-world","result":{}}})",
                    json_string(created ? "ok" : drav_host_api::debug_string(created.error()))));
                break;
            }
            case ScriptItem::Action::ReadContent:
                // The create entry reads for the constructor, which has no host.
                if (host != nullptr) record_content_read(*host, item.number);
                break;
            case ScriptItem::Action::OpenResidency:
                residency_.open(*host, item.text);
                break;
            case ScriptItem::Action::Signal:
                // Written before the signal is raised, because the default action of many signals
                // ends the process and the entry would be lost. If a handler returns, or the
                // signal is ignored, the walk goes on with the next item.
                transcript.action(fmt::format(R"({{"action":"signal","signal":{}}})", item.number));
                std::raise(static_cast<int>(item.number));
                break;
        }
    }
    return {};
}

}  // namespace drav_test_product
