// The rocket smokes' stage machine over scripted mirrors and relay views: the whole run with its
// lines, the targeting, reticle and paced refusals, the shared paced budget, the diversion's
// cell rule, the owner's vitality between diversion and impact, the detonation review and the
// ordnance replay; and the review and replay lines against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_scenario_hooks/rocket_smoke_run.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace drav_game_product::acceptance::rocket_visual;
using drav_gameplay::PlayerId;
using Flags = drav_scenario_hooks::rocket_visual::RocketFlareAuthorityFlags;

// Player numbers of the scripted duel. They appear as digits in the expected log lines, so a
// change here has to be carried into those texts.
constexpr std::uint8_t kLocal = 0;
constexpr std::uint8_t kAlly = 1;
constexpr std::uint8_t kRear = 12;
constexpr std::uint8_t kLauncher = 15;
// The charge of one full cell. A cell at 20000 prints as 1000 per mille, and one at 19999 no
// longer counts as full.
constexpr std::uint32_t kCapacity = 20000;

// One captured log record. In these tests level 1 marks the lines of a run that goes on and level
// 3 the line of a failure.
struct Line {
    std::string target;
    std::uint32_t level = 0;
    std::string text;
};

// One accepted move of a ship; `pose` tells which of the two relocation hooks was called.
struct Relocation {
    std::uint8_t player;
    Vec3 position;
    float heading;
    bool pose;
};

// The game as the run sees it: a log, the relay's views and the server's hooks, all scripted.
class Game final : public RocketSmokeServices, public drav_host_api::LogSink {
  public:
    // The defaults let the targeting stages pass, so a test changes just the value it is about.
    Game() {
        staged.anchor = {100.0f, 140.0f, -20.0f};
        staged.acceptance_ship = PlayerId{kLocal};
        staged.threat_launcher = PlayerId{kLauncher};
        staged.rear_hostile = PlayerId{kRear};
        staged.first_ally = PlayerId{kAlly};
        staged.hostile_count = 4;
        // Squared distance and player of each eligible hostile. The smallest, 32400, is 180
        // squared and belongs to the launcher, which makes player 15 the nearest and the right
        // selection.
        staged.target_evidence[0] = {{181024.0f, PlayerId{13}}};
        staged.target_evidence[1] = {{201860.0f, PlayerId{14}}};
        staged.target_evidence[2] = {{32400.0f, PlayerId{15}}};
        // The flare must have flown at least this long before a diversion counts: an age of 0.3
        // keeps the run waiting and 0.4 is enough.
        staged.flare_diagnostic.rise_seconds = 0.4f;
        staged.flare_diagnostic.hold_height = 32.0f;
        staged.flare_diagnostic.minimum_clearance = 32.0f;
        // The order matters to tests that index the list: 0 is the local ship, 1 the ally and 2
        // the hostile launcher, each with shield 40 and armor 100.
        ships = {{kLocal, 40.0f, 100.0f}, {kAlly, 40.0f, 100.0f}, {kLauncher, 40.0f, 100.0f}};
        strategic = {{kLocal, {kCapacity, kCapacity, kCapacity}, 8000}};
    }

    // The state lines go to their own list, so that `lines` holds the run's own lines.
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        if (record.category.as_str() == "scenario-state") {
            // The refusal comes before the push, so a refused state line leaves no trace in
            // `states`.
            if (refuse_states)
                return std::unexpected(drav_host_api::HostLogError::host_rejected(7));
            states.push_back(std::string(record.message.as_str()));
            return {};
        }
        lines.push_back({std::string(record.category.as_str()), record.level,
                         std::string(record.message.as_str())});
        return {};
    }
    drav_host_api::LogSink& log() override { return *this; }
    std::optional<std::uint8_t> acquire_target() override { return acquired; }
    bool retain_target(std::uint8_t player) override {
        retained.push_back(player);
        return true;
    }
    std::optional<std::array<Vec3, 2>> current_camera() override { return camera; }
    bool relocate_heading(std::uint8_t player, const Vec3& position, float heading) override {
        // A refused move is not recorded, so `moves` holds accepted relocations only.
        if (refuse_moves) return false;
        moves.push_back({player, position, heading, false});
        return true;
    }
    bool relocate_with_pose(std::uint8_t player, const Vec3& position,
                            const drav_host_api::PhysicsOrientation&, float yaw) override {
        // The orientation is dropped and the yaw kept as the heading; a test can tell such a move
        // by its `pose` flag.
        moves.push_back({player, position, yaw, true});
        return true;
    }
    std::expected<std::uint8_t, std::string> retire_paced_projectiles() override {
        return retire_count;
    }
    // Socket 7 is the one number that `socket_identifier` knows, which is how `tower=relay-a-2`
    // gets into the line at the start of the rearming.
    std::expected<std::uint16_t, std::string> stage_service() override { return 7; }
    std::expected<void, std::string> stage_flare_threat() override {
        flare_staged = true;
        return {};
    }
    const Mirror* server_staged() override { return &staged; }
    std::optional<std::string> socket_identifier(std::uint16_t socket) override {
        return socket == 7 ? std::optional<std::string>("relay-a-2") : std::nullopt;
    }
    std::optional<std::string> arena_id() override { return "rift-crucible"; }
    void show_ordnance_model(const std::optional<Vec3>& at) override { model = at; }
    // The setter and `replay_active` share one flag. A test can set it again by hand to act out a
    // replay that has not closed yet.
    void set_replay_view(bool on) override { replay_view = on; }
    bool replay_selected() override { return replay.has_value(); }
    std::optional<ReplayView> seek_replay(std::uint8_t) override { return replay; }
    bool replay_active() override { return replay_view; }

    RocketSmokeFrame frame() const {
        RocketSmokeFrame f;
        // Until the duel is staged the frame carries a null pointer. `server_staged` does not look
        // at `is_staged`, so the frame is the one place where the flag shows.
        f.staged = is_staged ? &staged : nullptr;
        f.local = kLocal;
        f.ships = ships;
        f.projectiles = projectiles;
        f.strategic = strategic;
        f.reticle = reticle;
        return f;
    }

    // One frame: the command step, then the advance. False on a failure.
    bool step(RocketSmokeRun& run) {
        // The pilot state is cleared before each command, so a button found pressed afterwards was
        // pressed in this very step. The frame is built again for the advance, and a failed
        // command skips the advance.
        pilot = {};
        return run.command(*this, frame(), pilot) && run.advance(*this, frame());
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            out.push_back(l.text);
        return out;
    }

    void rocket(std::uint8_t owner, ProjectileKind kind = ProjectileKind::KineticRocket) {
        // The projectile's number is 40 plus its owner, so the local ship's rocket is 40, as the
        // review lines print it, and the launcher's is 55.
        projectiles.push_back({true, owner, kind, 40 + owner, {0, 0, 0}, {0, 0, 90.0f}});
    }
    void drop_projectiles() { projectiles.clear(); }
    void cells(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Entry 0 is the local ship, the only one with strategic state in the default script.
        strategic[0].cells = {a, b, c};
    }

    Mirror staged;
    bool is_staged = true;
    std::vector<ShipView> ships;
    std::vector<ProjectileView> projectiles;
    std::vector<StrategicShipView> strategic;
    ReticleView reticle;
    std::optional<std::uint8_t> acquired = kLauncher;
    // Eye first, then the look-at point. The view runs 30 units along +z, so behind the camera
    // means a smaller z.
    std::optional<std::array<Vec3, 2>> camera =
        std::array<Vec3, 2>{Vec3{100.0f, 150.5f, -50.0f}, Vec3{100.0f, 150.5f, -20.0f}};
    std::uint8_t retire_count = 1;
    bool refuse_moves = false;
    bool flare_staged = false;
    std::optional<Vec3> model;
    bool replay_view = false;
    std::optional<ReplayView> replay;
    std::vector<Line> lines;
    std::vector<std::string> states;
    bool refuse_states = false;
    std::vector<std::uint8_t> retained;
    std::vector<Relocation> moves;
    drav_protocol::InputControlState pilot;
};

// Box and indicator have the same element count; the label alone tells them apart, so a stage that
// looked only at the count would take one for the other.
ReticleView box() {
    return {true, 4, std::nullopt};
}
ReticleView indicator(std::string label) {
    return {true, 4, std::move(label)};
}

// Frames until the run leaves `stage` (or fails); the frames taken.
int run_through(Game& game, RocketSmokeRun& run, std::uint8_t stage, int limit = 2000) {
    // The failing frame is counted and the sign marks the failure: -45 means that the 45th step
    // failed. A run that stays in the stage returns `limit` as a positive number, so callers
    // compare the exact count or check the stage afterwards.
    int frames = 0;
    while (run.stage() == stage && frames < limit) {
        ++frames;
        if (!game.step(run)) return -frames;
    }
    return frames;
}

// The targeting stages 0 to 3 with the default staging.
void target(Game& game, RocketSmokeRun& run) {
    ASSERT_TRUE(game.step(run));  // acquire, then the first reticle wait
    ASSERT_EQ(run.stage(), 1);
    game.reticle = box();
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 2);
    // The off-screen stage waits for a labelled indicator and the stage after it for a plain box
    // again, so the reticle has to change between these steps.
    game.reticle = indicator("<");
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 3);
    game.reticle = box();
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 4);
}

TEST(RocketSmokeRun, WholeRunWritesItsLinesInOrder) {
    Game game;
    // Without replay and without a detonation review, so the run skips stage 9 and ends at the
    // rocket pass.
    RocketSmokeRun run(false, 0);
    target(game, run);
    EXPECT_EQ(game.lines[0].target, "targeting");
    EXPECT_EQ(game.lines[1].target, "targeting-smoke");
    EXPECT_EQ(game.lines[2].text,
              "[targeting-smoke] nearest-proof player=0 selected=15 selectedDistanceSquared=32400 "
              "eligibleCount=3 eligible=13:181024,14:201860,15:32400 rejectedBehind=12 "
              "exactMinimum=true policy=nearest-forward-hostile tieBreak=player-id");
    // The launcher was moved 150 behind the camera's eye, then back 180 ahead of the anchor.
    ASSERT_EQ(game.moves.size(), 2u);
    EXPECT_EQ(game.moves[0].position, (Vec3{100.0f, 150.5f, -200.0f}));
    EXPECT_EQ(game.moves[1].position, (Vec3{100.0f, 140.0f, 160.0f}));
    EXPECT_EQ(game.moves[1].heading, 180.0f);
    ASSERT_TRUE(run.camera());
    // The run's camera keeps the eye that the scripted view had when the launcher was sent off
    // screen.
    EXPECT_EQ(run.camera()->eye, (Vec3{100.0f, 150.5f, -50.0f}));

    // Initial press and release.
    ASSERT_TRUE(game.step(run));
    // The press lasts one step. The next step has to show the button up again, or the launch would
    // look like a held trigger.
    EXPECT_TRUE(game.pilot.weapons.guided_ordnance);
    EXPECT_EQ(game.pilot.weapons.rocket_warhead, drav_gameplay::GuidedPayload::Kinetic);
    EXPECT_EQ(game.pilot.target_player, PlayerId{kLauncher});
    ASSERT_TRUE(game.step(run));
    EXPECT_FALSE(game.pilot.weapons.guided_ordnance);
    ASSERT_EQ(run.stage(), 6);

    // The launch spends a cell; the splash drops all three ships.
    game.rocket(kLocal);
    // One of three full cells is emptied along with the launch, and the run's count of full cells
    // goes from 3 to 2.
    game.cells(kCapacity, kCapacity, 0);
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 7);
    EXPECT_EQ(run.full_cells(), 2u);
    EXPECT_EQ(run.cell_capacity(), kCapacity);
    // The splash staging takes 12 frames. The ships are damaged only after it, so the difference
    // is measured against their untouched values.
    EXPECT_EQ(run_through(game, run, 7), 12);
    ASSERT_EQ(run.stage(), 8);
    for (auto& ship : game.ships)
        ship.shield -= 10.0f;
    game.drop_projectiles();
    ASSERT_TRUE(game.step(run));
    // Shield 40 falls to 30 on each ship, which gives the three tens in the line. Stage 9 is the
    // review hold, so this run goes straight to 10.
    ASSERT_EQ(run.stage(), 10);
    EXPECT_EQ(game.texts().back(), "[rocket-smoke] splash enemy=10 ally=10 launcher=10");

    // Two paced launches, each spending one cell and retiring its rocket.
    for (int round = 0; round < 2; ++round) {
        // Full cells go from 2 to 1 in the first round and from 1 to 0 in the second. The first
        // round leads back to stage 10, the second on to the rearming at 14.
        ASSERT_TRUE(game.step(run));  // idle: the pair relocated
        ASSERT_EQ(run.stage(), 11);
        ASSERT_TRUE(game.step(run));
        EXPECT_TRUE(game.pilot.weapons.guided_ordnance);
        ASSERT_TRUE(game.step(run));
        ASSERT_EQ(run.stage(), 13);
        // One cell spent each round.
        game.cells(round == 0 ? kCapacity : 0, 0, 0);
        ASSERT_TRUE(game.step(run));
    }
    ASSERT_EQ(run.stage(), 14);
    EXPECT_EQ(run.paced_rounds(), 2);
    EXPECT_EQ(game.texts().back(),
              "[rocket-smoke] cell-charge-start tower=relay-a-2 cells=0,0,0 current=production "
              "reserved=8000");

    // Rearmed: the flare threat is staged at once.
    ASSERT_TRUE(game.step(run));
    // The cells are still empty, so the run waits; it stages the threat in the first step that
    // sees all three full.
    EXPECT_EQ(run.stage(), 14);
    game.cells(kCapacity, kCapacity, kCapacity);
    ASSERT_TRUE(game.step(run));
    EXPECT_TRUE(game.flare_staged);
    ASSERT_EQ(run.stage(), 15);
    // As with the rocket, the countermeasure is pressed in one step and released in the next,
    // through stages 15 and 16.
    ASSERT_TRUE(game.step(run));
    EXPECT_TRUE(game.pilot.weapons.countermeasure);
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 17);

    // The flare diverts the incoming rocket.
    auto& d = game.staged.flare_diagnostic;
    // Both sequences must name the same flare. The 9 turns up again in the diversion line and in
    // the interception line.
    d.flare_sequence = 9;
    d.incoming_diversion_sequence = 9;
    d.flags.bits = 0x9f;
    d.flare_age_seconds = 0.5f;
    d.incoming_position = {0, 0, 0};
    d.flare_position = {0, 0, 10};
    // These are the owner's values after the splash, 40 - 10 = 30 of shield and full armor. They
    // must stay the same until the impact.
    d.source_shield = 30.0f;
    d.source_armor = 100.0f;
    // The flare is paid with one of the three recharged cells, so two full ones are the proof
    // expected here.
    game.cells(kCapacity, kCapacity, 0);
    game.rocket(kLauncher);
    game.projectiles.push_back({true, kLocal, ProjectileKind::DecoyFlare, 60, {}, {}});
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 18);
    EXPECT_EQ(game.texts().back(),
              "[flare-smoke] diverted owner=0 sequence=9 consumed=true cells=2 "
              "incomingActive=true flareVisible=true riseSeconds=0.4 holdHeight=32.0 "
              "minimumClearance=32.0");
    EXPECT_EQ(run_through(game, run, 18), 12);
    ASSERT_EQ(run.stage(), 19);

    // The intercept, then the model on show and the pass 36 frames later.
    d.flags.bits = 0xf1;
    d.detonation_position = {1.5f, 2.0f, 3.0f};
    // Rocket and flare both go, which is what `flareVisible=false` and `incomingActive=false` in
    // the pass line report.
    game.drop_projectiles();
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 20);
    // The model stands 24 units above the anchor: 140 + 24 = 164.
    EXPECT_EQ(game.model, (Vec3{100.0f, 164.0f, -20.0f}));
    EXPECT_EQ(run_through(game, run, 20), 36);
    EXPECT_EQ(run.stage(), kStageDone);
    const auto texts = game.texts();
    // The cells print in per mille of capacity, so 20000 of 20000 reads 1000. `chargeFrames=36` is
    // the count of frames the model was on show.
    EXPECT_EQ(texts.back(),
              "[rocket-smoke] passed arena=rift-crucible cells=1000,1000,0 chargeFrames=36 "
              "towerService=true pacedLaunches=true flareDiversion=true "
              "flareImpactDetonation=true ownerBlastClear=true flareVisible=false "
              "incomingActive=false modelPresentation=true kineticVisible=true empVisible=true "
              "cameraPitch=source-exact explicitProofCamera=true");
    // The interception is the third line from the end. Its position prints without trailing zeros,
    // as 1.5,2,3, unlike the fixed decimals of the diversion line.
    EXPECT_EQ(texts[texts.size() - 3],
              "[flare] intercepted sequence=9 detonation=true position=1.5,2,3");
    for (const auto& line : game.lines)
        EXPECT_EQ(line.level, 1u) << line.text;
    // Done is final.
    ASSERT_TRUE(game.step(run));
    EXPECT_EQ(run.stage(), kStageDone);

    // Every move wrote one state line naming the stage left and the stage entered: the lines
    // chain from acquire to done, and the stages seen above come in their order.
    const std::string prefix = "[scenario-state] scenario=rocket-smoke from=";
    ASSERT_FALSE(game.states.empty());
    std::vector<std::string> entered;
    // Each line's `from` must equal the `to` of the line before it, so a stage change that wrote
    // no line breaks the chain.
    std::string expected_from = "acquire";
    for (const auto& line : game.states) {
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        const auto to = line.find(" to=");
        ASSERT_NE(to, std::string::npos) << line;
        EXPECT_EQ(line.substr(prefix.size(), to - prefix.size()), expected_from) << line;
        // The 4 is the length of " to=", so the remainder is the bare stage name.
        expected_from = line.substr(to + 4);
        entered.push_back(expected_from);
    }
    EXPECT_EQ(entered.back(), "done");
    const std::vector<std::string> seen = {
        "reticle",       "offscreen",      "onscreen",    "launch-press", "launch-release",
        "launch-wait",   "splash-staging", "splash-wait", "paced-ready",  "paced-press",
        "paced-release", "paced-wait",     "rearm",       "flare-press",  "flare-release",
        "diversion",     "flare-framing",  "impact",      "charge",       "done"};
    // An ordered search and not an equality: each name is looked for from the last hit onward, so
    // the repeated paced stages in between do no harm, while a stage out of order is not found.
    auto at = entered.begin();
    for (const auto& stage : seen) {
        at = std::find(at, entered.end(), stage);
        ASSERT_NE(at, entered.end()) << stage;
    }
    // A run without the review or the replay never enters their stages.
    for (const char* skipped : {"review-hold", "replay-select", "replay-check", "replay-exit"})
        EXPECT_EQ(std::count(entered.begin(), entered.end(), skipped), 0) << skipped;
}

// The stage names are the enum's, one each.
TEST(RocketSmokeRun, EveryStageHasItsOwnName) {
    // The loop runs over the numbers from 0 to `kStageDone`, so a stage added to the enum without
    // a name comes back as "unknown" and fails here.
    std::vector<std::string_view> names;
    for (std::uint8_t n = 0; n <= kStageDone; ++n)
        names.push_back(stage_name(static_cast<RocketStage>(n)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_NE(names[i], "unknown") << i;
        // The names have to differ because the state lines identify a stage by its name alone.
        EXPECT_EQ(std::count(names.begin(), names.end(), names[i]), 1) << names[i];
    }
}

// A refused state line fails the step that made the move.
TEST(RocketSmokeRun, ARefusedStateLineFailsTheRun) {
    Game game;
    RocketSmokeRun run(false, 0);
    // Only the state lines are refused; the run's own lines still go through, which separates this
    // failure from a log that takes nothing.
    game.refuse_states = true;
    // The acquisition writes the targeting lines, then moves to the reticle wait.
    EXPECT_FALSE(game.step(run));
    // The stage has already changed when its line is written, so after the failure the run stands
    // in the stage it was entering.
    EXPECT_EQ(run.stage(), 1);
    EXPECT_TRUE(game.states.empty());
    EXPECT_FALSE(game.lines.empty());
}

TEST(RocketSmokeRun, AcquisitionTakesOnlyTheThreatLauncher) {
    struct Row {
        const char* name;
        std::optional<std::uint8_t> acquired;
        // Kept positive for reading; `run_through` reports the same frame with a minus sign.
        int fails_at;  // frame of the failure, 0 when it goes on
    };
    const std::vector<Row> rows{
        {"the launcher ahead", kLauncher, 0},
        {"the rear hostile", kRear, 1},
        {"another hostile", std::uint8_t{13}, 1},
        {"nothing", std::nullopt, 46},
    };
    // A wrong ship fails in the first frame, since waiting would not make it right. An empty
    // acquisition is tried again for 45 frames and fails on the 46th.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Game game;
        game.acquired = row.acquired;
        RocketSmokeRun run(false, 0);
        const int frames = run_through(game, run, 0, 100);
        if (row.fails_at == 0) {
            EXPECT_EQ(frames, 1);
            EXPECT_EQ(game.lines.size(), 3u);
        } else {
            EXPECT_EQ(frames, -row.fails_at);
            // These failures leave no line of the run's own, so nothing in the log could be taken
            // for a finished targeting proof.
            EXPECT_TRUE(game.lines.empty());
        }
    }
    // Before the server staged the duel the run waits without counting.
    Game game;
    // The frame now has no staging at all. The hundred steps below are more than the 46 that would
    // fail if they were counted.
    game.is_staged = false;
    game.acquired = std::nullopt;
    RocketSmokeRun run(false, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(game.step(run));
    EXPECT_EQ(run.stage_frames(), 0u);
}

TEST(RocketSmokeRun, ReticleAndOffscreenStagesTakeOnlyTheirOwnReticle) {
    struct Row {
        const char* name;
        ReticleView reticle;
        // Whether this reticle ends stage 1, and whether it ends stage 2. No row ends both, and
        // the empty reticles end neither.
        bool reticle_stage;
        bool offscreen_stage;
    };
    const std::vector<Row> rows{
        {"a box", box(), true, false},
        {"a box with the indicator", indicator(">"), false, true},
        {"no elements", {true, 0, std::nullopt}, false, false},
        {"absent", {}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // Two games per row: the first offers the reticle to stage 1, the second passes stage
            // 1 with a box and offers it to stage 2.
            Game game;
            RocketSmokeRun run(false, 0);
            ASSERT_TRUE(game.step(run));
            game.reticle = row.reticle;
            ASSERT_TRUE(game.step(run));
            EXPECT_EQ(run.stage(), row.reticle_stage ? 2 : 1);
        }
        {
            Game game;
            RocketSmokeRun run(false, 0);
            ASSERT_TRUE(game.step(run));
            game.reticle = box();
            ASSERT_TRUE(game.step(run));
            game.reticle = row.reticle;
            ASSERT_TRUE(game.step(run));
            EXPECT_EQ(run.stage(), row.offscreen_stage ? 3 : 2);
            if (row.offscreen_stage) {
                // The indicator's label goes into the line as it is, here as `direction=>`.
                EXPECT_EQ(game.texts().back(),
                          "[targeting-smoke] offscreen target=15 reticle=hidden indicator=true "
                          "direction=> projectionX=-1.0 projectionY=-1.0 selection=retained");
            }
        }
    }
    // The reticle that never comes: the timeout line after 45 frames.
    Game game;
    RocketSmokeRun run(false, 0);
    ASSERT_TRUE(game.step(run));
    // An indicator is no box, so stage 1 never completes. The timeout line names what was on
    // screen instead.
    game.reticle = indicator("<");
    EXPECT_EQ(run_through(game, run, 1), -45);
    EXPECT_EQ(game.lines.back().level, 3u);
    EXPECT_EQ(game.lines.back().text,
              "[targeting-smoke] reticle timeout targetVisible=false offscreenIndicator=true");
}

TEST(RocketSmokeRun, LauncherLeavesTheViewBehindTheCamera) {
    struct Row {
        const char* name;
        // Eye and look-at point; the launcher is to be placed 150 units behind the eye along the
        // line between them.
        std::optional<std::array<Vec3, 2>> camera;
        bool refused;
        std::optional<Vec3> moved_to;  // none: the reticle stage fails
    };
    // Looking along +x from x = 10 gives 10 - 150 = -140. With eye and look-at on one point there
    // is no direction to normalize, and the run falls back to +z: 30 - 150 = -120.
    const std::vector<Row> rows{
        {"looking along +x", std::array<Vec3, 2>{Vec3{10, 20, 30}, Vec3{40, 20, 30}}, false,
         Vec3{-140, 20, 30}},
        {"eye on the look-at", std::array<Vec3, 2>{Vec3{10, 20, 30}, Vec3{10, 20, 30}}, false,
         Vec3{10, 20, -120}},
        {"no camera", std::nullopt, false, std::nullopt},
        {"relocation refused", std::array<Vec3, 2>{Vec3{10, 20, 30}, Vec3{40, 20, 30}}, true,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Game game;
        game.camera = row.camera;
        game.refuse_moves = row.refused;
        RocketSmokeRun run(false, 0);
        ASSERT_TRUE(game.step(run));
        game.reticle = box();
        // Without a camera or with a refused move the step fails at once instead of waiting for
        // the timeout.
        EXPECT_EQ(game.step(run), row.moved_to.has_value());
        if (row.moved_to) {
            ASSERT_EQ(game.moves.size(), 1u);
            EXPECT_EQ(game.moves[0].player, kLauncher);
            EXPECT_EQ(game.moves[0].position, *row.moved_to);
            // The heading is 180 in either view; it does not follow the camera's direction.
            EXPECT_EQ(game.moves[0].heading, 180.0f);
            EXPECT_EQ(run.stage(), 2);
        }
    }
}

TEST(RocketSmokeRun, WaitTimeoutsPrintTheAuthorityDiagnostic) {
    struct Row {
        std::uint8_t stage;
        int fails_at;
        const char* phase;
    };
    // The failing frame is counted, so the launch wait allows 60 frames and the splash wait 180.
    const std::vector<Row> rows{{6, 61, "launch-wait"}, {8, 181, "splash-wait"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase);
        Game game;
        // A recognizable tick shows that the line prints the mirrored diagnostic and not an empty
        // one.
        game.staged.authority_diagnostic.fixed_tick = 77;
        RocketSmokeRun run(false, 0);
        ASSERT_TRUE(game.step(run));
        // One ordinary step comes first, so that the acquisition has taken place. The jump then
        // sets the stage, the number of full cells and the cell capacity.
        run.jump_to(row.stage, 3, kCapacity);
        EXPECT_EQ(run_through(game, run, row.stage), -row.fails_at);
        EXPECT_EQ(game.lines.back().level, 3u);
        // Only the beginning is compared, as the rest of the dump has more fields than matter
        // here. The doubled braces are fmt's way of writing one.
        EXPECT_TRUE(game.lines.back().text.starts_with(
            fmt::format("[rocket-smoke] phase={} timeout diagnostic="
                        "RocketVisualAuthorityDiagnostic {{ fixed_tick: 77, ",
                        row.phase)))
            << game.lines.back().text;
    }
}

TEST(RocketSmokeRun, PacedRetireCountOtherThanOneFails) {
    for (const std::uint8_t count : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(static_cast<int>(count));
        Game game;
        game.retire_count = count;
        RocketSmokeRun run(false, 0);
        ASSERT_TRUE(game.step(run));
        run.jump_to(13, 3, kCapacity);
        // Two full cells against the three given to the jump: one was spent, so the commit is
        // accepted and the retire count alone decides the row.
        game.cells(kCapacity, kCapacity, 0);
        const bool ok = game.step(run);
        EXPECT_EQ(ok, count == 1);
        if (count == 1) {
            // After one round of two the run goes back to waiting for the next launch, now with 2
            // as the count to compare against.
            EXPECT_EQ(run.stage(), 10);
            EXPECT_EQ(run.full_cells(), 2u);
        } else {
            EXPECT_EQ(game.lines.back().level, 3u);
            EXPECT_EQ(game.lines.back().text,
                      fmt::format("[rocket-smoke] phase=paced-retire count={} expected=1", count));
        }
        // The commit line is written before the rockets are retired. A bad count therefore adds
        // its error after it, and the commit line is then the last but one.
        EXPECT_EQ(game.lines[game.lines.size() - (count == 1 ? 1 : 2)].text,
                  "[rocket-smoke] paced-commit chargedBefore=3 chargedAfter=2 "
                  "cadenceTicks=production");
    }
}

TEST(RocketSmokeRun, PacedBudgetIsSharedByBothRounds) {
    // The first round takes 400 paced frames; the second has only the 200 left.
    Game game;
    RocketSmokeRun run(false, 0);
    ASSERT_TRUE(game.step(run));
    run.jump_to(10, 3, kCapacity);
    // A remaining cadence holds the run in the ready stage, where each frame is charged to the
    // paced budget.
    game.staged.authority_diagnostic.guided_launch_cadence_ticks_remaining = 5;
    for (int i = 0; i < 396; ++i)
        ASSERT_TRUE(game.step(run)) << i;
    game.staged.authority_diagnostic.guided_launch_cadence_ticks_remaining = 0;
    ASSERT_TRUE(game.step(run));  // ready
    ASSERT_TRUE(game.step(run));  // press
    ASSERT_TRUE(game.step(run));  // release
    // The frame that sees the spent cell is the fourth after the cadence ends: 396 waiting +
    // ready, press, release and commit = 400.
    game.cells(kCapacity, kCapacity, 0);
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 10);
    EXPECT_EQ(run.paced_frames(), 400u);
    game.staged.authority_diagnostic.guided_launch_cadence_ticks_remaining = 5;
    // 600 frames are shared, so 200 are left and the 201st fails. A budget started afresh for each
    // round would last much longer.
    EXPECT_EQ(run_through(game, run, 10), -201);
    EXPECT_EQ(game.lines.back().level, 3u);
    EXPECT_TRUE(game.lines.back().text.starts_with(
        "[rocket-smoke] phase=paced-ready timeout diagnostic=RocketVisualAuthorityDiagnostic { "
        "fixed_tick: 0,"))
        << game.lines.back().text;
}

// A run at the diversion, with the flare paid from one cell and both projectiles live.
struct Diversion {
    Game game;
    RocketSmokeRun run{false, 0};
    Diversion() {
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(game.step(run));
        // The jump gives 3 full cells, so the two full ones set below read as one cell paid for
        // the flare.
        run.jump_to(17, 3, kCapacity);
        auto& d = game.staged.flare_diagnostic;
        d.flare_sequence = 4;
        d.incoming_diversion_sequence = 4;
        d.flags.bits = 0x9f;
        // Exactly the scripted rise time of 0.4, so the fixture also covers the boundary: an age
        // equal to the rise is enough.
        d.flare_age_seconds = 0.4f;
        d.source_shield = 30.0f;
        d.source_armor = 100.0f;
        game.rocket(kLauncher);
        game.projectiles.push_back({true, kLocal, ProjectileKind::DecoyFlare, 61, {}, {}});
        game.cells(kCapacity, kCapacity, 0);
    }
};

TEST(RocketSmokeRun, DiversionNeedsExactlyTwoFullCells) {
    struct Row {
        std::array<std::uint32_t, 3> cells;
        bool proven;
    };
    // A cell counts as full only at capacity. In the last row 19999 is one short, which leaves two
    // full cells and proves the diversion just as an empty third cell does.
    const std::vector<Row> rows{
        {{kCapacity, kCapacity, 0}, true},
        {{kCapacity, kCapacity, kCapacity}, false},  // the flare was not paid from a cell
        {{kCapacity, 0, 0}, false},                  // a cell spent elsewhere
        {{kCapacity, kCapacity, kCapacity - 1}, true},
    };
    for (const Row& row : rows) {
        Diversion at;
        at.game.strategic[0].cells = row.cells;
        ASSERT_TRUE(at.game.step(at.run));
        // A wrong count does not fail the step; the run stays at 17 and looks again in the next
        // frame.
        EXPECT_EQ(at.run.stage(), row.proven ? 18 : 17) << row.cells[2];
    }
    // Waiting in vain ends with the timeout line on the 91st frame.
    Diversion at;
    at.game.cells(kCapacity, kCapacity, kCapacity);
    // 90 frames of waiting are allowed and the 91st fails.
    EXPECT_EQ(run_through(at.game, at.run, 17), -91);
    EXPECT_TRUE(at.game.lines.back().text.starts_with(
        "[flare-smoke] phase=diversion timeout diagnostic=RocketFlareAuthorityDiagnostic { flags: "
        "RocketFlareAuthorityFlags(159),"))
        << at.game.lines.back().text;
    // The clearance is the distance from the origin, where the projectiles lie, to the anchor at
    // (100, 140, -20): the root of 10000 + 19600 + 400 = 30000 is 173.20508.
    EXPECT_TRUE(at.game.lines.back().text.ends_with(
        " cells=[20000, 20000, 20000] charged=3 flareVisible=true incomingVisible=true "
        "clearance=173.20508"))
        << at.game.lines.back().text;
}

TEST(RocketSmokeRun, DiversionNeedsTheSameSequenceTheFlagsAndTheRise) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(Diversion&);
    };
    // Each row spoils one condition of a fixture that would otherwise pass in its first step, so
    // the wait can have no other cause.
    const std::vector<Row> rows{
        {"another sequence",
         [](Diversion& at) { at.game.staged.flare_diagnostic.incoming_diversion_sequence = 5; }},
        {"no flare sequence",
         [](Diversion& at) { at.game.staged.flare_diagnostic.flare_sequence.reset(); }},
        {"the flare never deployed",
         [](Diversion& at) { at.game.staged.flare_diagnostic.flags.bits = 0x1f; }},
        {"still rising",
         [](Diversion& at) { at.game.staged.flare_diagnostic.flare_age_seconds = 0.3f; }},
        {"no live flare", [](Diversion& at) { at.game.projectiles.pop_back(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Diversion at;
        row.change(at);
        // The step itself succeeds: an incomplete proof means waiting, and the failure is left to
        // the timeout.
        ASSERT_TRUE(at.game.step(at.run));
        EXPECT_EQ(at.run.stage(), 17);
    }
}

TEST(RocketSmokeRun, AnyOwnerVitalityChangeBeforeTheImpactFails) {
    struct Row {
        const char* name;
        float shield;
        float armor;
        bool passes;
    };
    // The comparison is exact in both directions. A gain of 0.5 fails like a loss, since a
    // recharge could hide damage taken in between.
    const std::vector<Row> rows{
        {"unchanged", 30.0f, 100.0f, true},
        {"a recharge", 30.5f, 100.0f, false},
        {"armor lost", 30.0f, 99.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Diversion at;
        // This step proves the diversion while the diagnostic still reads 30 and 100, the values
        // that the impact is later compared with.
        ASSERT_TRUE(at.game.step(at.run));
        ASSERT_EQ(run_through(at.game, at.run, 18), 12);
        auto& d = at.game.staged.flare_diagnostic;
        d.flags.bits = 0x61;
        d.source_shield = row.shield;
        d.source_armor = row.armor;
        EXPECT_EQ(at.game.step(at.run), row.passes);
        if (!row.passes) {
            EXPECT_EQ(at.game.lines.back().level, 3u);
            // Whole values print without decimals, so the expected text has 30 and 100 beside
            // 30.5.
            EXPECT_EQ(at.game.lines.back().text,
                      fmt::format("[flare-smoke] phase=impact owner-damaged shieldBefore=30 "
                                  "shieldAfter={} armorBefore=100 armorAfter={}",
                                  row.shield == 30.0f ? "30" : "30.5",
                                  row.armor == 100.0f ? "100" : "99"));
        }
    }
}

// The detonation review from the initial press to the paced pair.
TEST(RocketSmokeReview, EmpReviewHoldsOnTheImpact) {
    Game game;
    // The second argument is the review profile: 2 expects an EMP rocket, 1 a kinetic one and 0
    // turns the review off.
    RocketSmokeRun run(false, 2);
    target(game, run);
    ASSERT_TRUE(game.step(run));
    EXPECT_EQ(game.pilot.weapons.rocket_warhead, drav_gameplay::GuidedPayload::Emp);
    ASSERT_TRUE(game.step(run));
    game.rocket(kLocal, ProjectileKind::EmpRocket);
    game.cells(kCapacity, kCapacity, 0);
    ASSERT_TRUE(game.step(run));
    EXPECT_EQ(run.review(), Review::Launched);
    EXPECT_EQ(game.texts().back(),
              "[detonation-review] phase=launch profile=emp projectile=40 kind=EmpRocket");
    ASSERT_EQ(run_through(game, run, 7), 12);
    EXPECT_EQ(game.texts().back(),
              "[detonation-review] phase=armed profile=emp projectile=40 camera=impact-hold");
    ASSERT_TRUE(run.camera());
    // Measured from the launcher's place at (100, 140, 160), the eye is offset by (28, 8, -42) and
    // the look-at point by (0, -10, -6).
    EXPECT_EQ(run.camera()->eye, (Vec3{128.0f, 148.0f, 118.0f}));
    EXPECT_EQ(run.camera()->look_at, (Vec3{100.0f, 130.0f, 154.0f}));
    EXPECT_EQ(run.camera()->vertical_fov_degrees, 56.0f);

    // Mind the actor names in the lines below: `enemy` is the hostile launcher, ship 2, while
    // `launcher` is the local ship that fired, ship 0. The three different values would show a
    // mix-up.
    game.ships[0].shield = 20.0f;
    game.ships[1].armor = 90.5f;
    game.ships[2].shield = 0.0f;
    // The tick at which the damage is seen starts the hold, so it has to be set before this step.
    game.staged.authority_diagnostic.fixed_tick = 1000;
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 9);
    const auto texts = game.texts();
    const std::vector<std::string> damage(texts.end() - 3, texts.end());
    EXPECT_EQ(damage, (std::vector<std::string>{
                          "[detonation-review] phase=damage profile=emp projectile=40 actor=enemy "
                          "shieldBefore=40 armorBefore=100 shieldAfter=0 armorAfter=100",
                          "[detonation-review] phase=damage profile=emp projectile=40 actor=ally "
                          "shieldBefore=40 armorBefore=100 shieldAfter=40 armorAfter=90.5",
                          "[detonation-review] phase=damage profile=emp projectile=40 "
                          "actor=launcher shieldBefore=40 armorBefore=100 shieldAfter=20 "
                          "armorAfter=100",
                      }));

    // The hold counts mirrored ticks, not frames.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(game.step(run));
    // 119 ticks after the damage the hold still stands; at 1120 the full 120 have passed and it
    // ends.
    game.staged.authority_diagnostic.fixed_tick = 1119;
    ASSERT_TRUE(game.step(run));
    EXPECT_EQ(run.stage(), 9);
    game.staged.authority_diagnostic.fixed_tick = 1120;
    const auto moves = game.moves.size();
    ASSERT_TRUE(game.step(run));
    EXPECT_EQ(run.stage(), 10);
    // The frames spent in the hold are not charged to the budget of the paced launches.
    EXPECT_EQ(run.paced_frames(), 0u);
    EXPECT_EQ(game.texts().back(), "[detonation-review] phase=complete camera=impact-hold");
    // Leaving the hold puts the pair back for the paced launches, with the launcher 180 ahead of
    // the anchor again: -20 + 180 = 160.
    ASSERT_EQ(game.moves.size(), moves + 2);
    EXPECT_FALSE(game.moves[moves].pose);
    EXPECT_EQ(game.moves[moves + 1].position, (Vec3{100.0f, 140.0f, 160.0f}));
}

TEST(RocketSmokeReview, LaunchKindMustMatchTheProfile) {
    struct Row {
        std::uint8_t profile;
        ProjectileKind kind;
        bool passes;
    };
    // With a profile the kind of rocket has to match it, and a wrong one fails the step. Profile 0
    // has nothing to compare and takes either kind.
    const std::vector<Row> rows{
        {2, ProjectileKind::KineticRocket, false}, {2, ProjectileKind::EmpRocket, true},
        {1, ProjectileKind::EmpRocket, false},     {1, ProjectileKind::KineticRocket, true},
        {0, ProjectileKind::EmpRocket, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.profile));
        Game game;
        RocketSmokeRun run(false, row.profile);
        ASSERT_TRUE(game.step(run));
        run.jump_to(6, 0, 1);
        game.rocket(kLocal, row.kind);
        EXPECT_EQ(game.step(run), row.passes);
    }
}

TEST(RocketSmokeReview, HoldFailsAtSixHundredFrames) {
    Game game;
    RocketSmokeRun run(false, 1);
    ASSERT_TRUE(game.step(run));
    run.jump_to(6, 0, 1);
    // The cells are left as they are: the live rocket of the local ship ends the launch wait by
    // itself.
    game.rocket(kLocal);
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run_through(game, run, 7), 12);
    // One point of armor on each ship is enough for the splash to be seen and the hold to begin.
    for (auto& ship : game.ships)
        ship.armor -= 1.0f;
    ASSERT_TRUE(game.step(run));
    ASSERT_EQ(run.stage(), 9);
    // The hold began at tick 0, so 119 is one short of its end and stays there. The limit in
    // frames keeps a stalled mirror from holding the run forever.
    game.staged.authority_diagnostic.fixed_tick = 119;
    EXPECT_EQ(run_through(game, run, 9), -600);
}

// A run at the replay select, after a pass whose flare had sequence 9.
struct Replay {
    Game game;
    // The first argument asks for the replay check after the pass, the second leaves the
    // detonation review off.
    RocketSmokeRun run{true, 0};
    Replay() {
        game.staged.flare_diagnostic.flare_sequence = 9;
        EXPECT_TRUE(game.step(run));
        // The jump names 2 full cells, and the replay view below has to show the same two.
        run.jump_to(21, 2, kCapacity);
        // The lines of the acquisition are dropped, so index 0 in the tests is the first line of
        // the replay.
        game.lines.clear();
        ReplayView r;
        r.carries_ordnance = true;
        r.owner = kLocal;
        r.flare_sequence = 9;
        r.current_permille = 800;
        r.reserved_permille = 400;
        r.cells_permille = {1000, 1000, 0};
        r.committed = 3;
        r.cadence = 18;
        r.service = 1;
        r.payload = 0;
        r.time = 12.5f;
        game.replay = r;
        // A model is put on show so that the test can see the replay stage take it away.
        game.model = Vec3{};
    }
};

TEST(RocketSmokeReplay, ReplayPassesAndExits) {
    Replay at;
    ASSERT_TRUE(at.game.step(at.run));
    EXPECT_FALSE(at.game.model.has_value());
    EXPECT_TRUE(at.game.replay_view);
    ASSERT_EQ(at.run.stage(), 22);
    ASSERT_TRUE(at.game.step(at.run));
    EXPECT_EQ(at.game.texts().back(),
              "[camera] replay ordnance currentPermille=800 reservedPermille=400 "
              "cells=1000,1000,0 committed=Some(3) cadence=18 service=1 payload=0 "
              "flareSequence=9 flareGhost=true hud=true authority=false");
    // One check was made in the step before, so the view is held for 36 checked frames in all.
    EXPECT_EQ(run_through(at.game, at.run, 22), 35);
    EXPECT_FALSE(at.game.replay_view);
    EXPECT_EQ(at.run.stage(), 23);
    // The run has asked for the exit, but it must wait for the game to report the replay closed
    // before it writes the exit line.
    at.game.replay_view = true;  // still leaving the replay
    ASSERT_TRUE(at.game.step(at.run));
    EXPECT_EQ(at.run.stage(), 23);
    at.game.replay_view = false;
    ASSERT_TRUE(at.game.step(at.run));
    EXPECT_EQ(at.run.stage(), kStageDone);
    const auto texts = at.game.texts();
    EXPECT_EQ(texts[0], "[camera] replay ordnance selected target=0 tick=12.5");
    EXPECT_EQ(texts[texts.size() - 2],
              "[camera] ordnance replay scenario passed cells=true capacitor=true flare=true "
              "presentationOnly=true");
    EXPECT_EQ(texts.back(), "[camera] replay exited");
    for (const auto& line : at.game.lines)
        EXPECT_EQ(line.target, "camera-rig-scenario");
}

TEST(RocketSmokeReplay, ReplayCheckRefusals) {
    struct Row {
        const char* name;
        void (*change)(Replay&);
    };
    // Every row spoils one field of a view that passes. The last one leaves the view alone and
    // adds a live flare, which would make the replayed ghost impossible to tell from a real one.
    const std::vector<Row> rows{
        {"three full cells",
         [](Replay& at) {
             at.game.replay->cells_permille = {1000, 1000, 1000};
         }},
        {"another flare", [](Replay& at) { at.game.replay->flare_sequence = 8; }},
        {"another owner", [](Replay& at) { at.game.replay->owner = 3; }},
        {"no ordnance", [](Replay& at) { at.game.replay->carries_ordnance = false; }},
        {"current below reserved", [](Replay& at) { at.game.replay->current_permille = 300; }},
        {"a live real flare",
         [](Replay& at) {
             at.game.projectiles.push_back({true, kLocal, ProjectileKind::DecoyFlare, 61, {}, {}});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Replay at;
        ASSERT_TRUE(at.game.step(at.run));
        ASSERT_EQ(at.run.stage(), 22);
        // The change comes after the selection, so the check stage is what refuses it, and it does
        // so at once without a wait.
        row.change(at);
        EXPECT_FALSE(at.game.step(at.run));
    }
    // No selection: it waits 60 frames.
    Replay at;
    at.game.replay.reset();
    // 60 frames without a selection are allowed and the 61st fails.
    EXPECT_EQ(run_through(at.game, at.run, 21), -61);
}

std::string hex(float value) {
    // The float travels as its eight hex digits in quotes, a JSON string, so the oracle gets the
    // same bits and no decimal rounding comes between.
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

TEST(RocketSmokeShips, ReplicatedShipsReadInThePercentThePresentationShows) {
    struct Row {
        std::uint8_t player;
        std::uint16_t shield_permille;
        std::uint16_t armor_permille;
        float shield;
        float armor;
    };
    // Whole per mille values divided by ten: 937 is the 93.7 of a blast that took 6.3.
    const std::array<Row, 4> rows{{{0, 1000, 1000, 100.0f, 100.0f},
                                   {3, 230, 1000, 23.0f, 100.0f},
                                   {1, 937, 999, 93.7f, 99.9f},
                                   {23, 0, 1, 0.0f, 0.1f}}};
    for (const auto& row : rows) {
        drav_protocol::snapshot::ReplicatedShip::Fields fields;
        fields.player = PlayerId{row.player};
        fields.present = true;
        fields.shield = row.shield_permille;
        fields.armor = row.armor_permille;
        // The record is built through its own checked constructor, so the rows must hold field
        // values that it accepts.
        const auto record = drav_protocol::snapshot::ReplicatedShip::try_new(fields);
        ASSERT_TRUE(record.has_value()) << int(row.player);
        const auto view = ship_view(*record);
        EXPECT_EQ(view.player, row.player);
        // An exact comparison. Dividing 937 by 10 rounds once and gives the float nearest 93.7;
        // multiplying by 0.1f could be off in the last bit.
        EXPECT_EQ(view.shield, row.shield) << int(row.player);
        EXPECT_EQ(view.armor, row.armor) << int(row.player);
    }
}

TEST(RocketSmokeLines, ReviewAndReplayLinesAgainstTheOracle) {
    ReplayView replay;
    replay.current_permille = 1000;
    replay.reserved_permille = 12;
    replay.cells_permille = {1000, 0, 1000};
    replay.cadence = 30;
    replay.service = 2;
    replay.payload = 1;
    replay.flare_sequence = 77;
    // A copy that differs in the one optional field, so the oracle is asked for the line both with
    // a commit and without.
    ReplayView committed = replay;
    committed.committed = 4;
    // The lines and the requests further down are paired by index, so a new entry has to go into
    // both lists at the same place.
    const std::vector<std::string> lines{
        review_launch_line(false, 3, ProjectileKind::KineticRocket),
        review_launch_line(true, 17, ProjectileKind::EmpRocket),
        review_armed_line(false, 3),
        review_damage_line(true, 17, "ally", {40.0f, 100.0f}, {0.1f, 87.25f}),
        std::string(kReviewCompleteLine),
        replay_selected_line(0, 0.1f),
        replay_ordnance_line(replay),
        replay_ordnance_line(committed),
        std::string(kReplayPassedLine),
        std::string(kReplayExitedLine),
    };
    // The fields common to both ordnance requests. They enter fmt as an argument and not as part
    // of the format, so the text is copied as it stands.
    const std::string base =
        R"("current":1000,"reserved":12,"cells":[1000,0,1000],"cadence":30,"service":2,)"
        R"("payload":1,"sequence":77)";
    const std::vector<std::string> requests{
        R"({"line":"rocket","which":"review-launch","emp":false,"projectile":3,"kind":"KineticRocket"})",
        R"({"line":"rocket","which":"review-launch","emp":true,"projectile":17,"kind":"EmpRocket"})",
        R"({"line":"rocket","which":"review-armed","emp":false,"projectile":3})",
        fmt::format(R"({{"line":"rocket","which":"review-damage","emp":true,"projectile":17,)"
                    R"("actor":"ally","before":[{},{}],"after":[{},{}]}})",
                    hex(40.0f), hex(100.0f), hex(0.1f), hex(87.25f)),
        R"({"line":"rocket","which":"review-complete"})",
        fmt::format(R"({{"line":"rocket","which":"replay-selected","player":0,"time":{}}})",
                    hex(0.1f)),
        fmt::format(R"({{"line":"rocket","which":"replay-ordnance",{},"committed":null}})", base),
        fmt::format(R"({{"line":"rocket","which":"replay-ordnance",{},"committed":4}})", base),
        R"({"line":"rocket","which":"replay-passed"})",
        R"({"line":"rocket","which":"replay-exited"})",
    };
    const auto expected = oracle_lines(requests);
    // The sizes are asserted first, because the loop indexes both lists and must not run past a
    // short answer.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << requests[i];
}

}  // namespace
