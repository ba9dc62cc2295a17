"""The scenarios the playtest driver knows: arguments, variables, the pass and failure patterns,
the timeout and the exit status each run must end with.

`{package}` in an argument stands for the package folder, `{fixtures}` for the folder of the
generated fixture arenas beside it. `ticks_variable` and `seed_variable`
name the variables that --ticks and --seed set.
"""
import dataclasses
import re


@dataclasses.dataclass(frozen=True)
class Scenario:
    name: str
    arguments: tuple = ()
    variables: tuple = ()  # (name, value) pairs
    pass_pattern: str = ""
    failure_patterns: tuple = ()
    timeout: float = 600.0
    exit_status: int = 0
    ticks_variable: str = ""
    seed_variable: str = ""
    # Networked runs: how many processes share the start id, and the line each writes when it
    # waits for the start file.
    processes: int = 1
    ready_pattern: str = ""
    # Seconds the run must go on after its pass line without a failure line; then the driver
    # asks it to stop (SIGTERM) and it must end with `exit_status`. 0: the game ends by itself.
    run_after_pass: float = 0.0
    # Lines the run must also have written (in any order) by the time it passes.
    required_patterns: tuple = ()

    def passes(self, line):
        return bool(self.pass_pattern) and re.search(self.pass_pattern, line) is not None

    def fails(self, line):
        return any(re.search(pattern, line) for pattern in self.failure_patterns)


MAP = "{package}/Maps/rift-crucible.runtime-arena.json"
PROVING_MAP = "{fixtures}/proving-grounds.runtime-arena.json"

EXPLOSION_PROFILES = ("kinetic", "emp", "ship", "structure", "spread-16", "spread-64",
                      "overlap-64", "overflow-65")


def explosion_scenario(profile):
    """The explosion visual fixture of one profile on the fixed clock: a playtest without a
    camera whose three bursts end on the "finished" line at frame 690."""
    return Scenario(
        name=f"explosion-{profile}",
        arguments=("--mode", "playtest", "--map", MAP),
        variables=(("DRAV_EXPLOSION_VISUAL_FIXTURE", profile),
                   ("DRAV_HEADLESS_CLOCK", "fixed60")),
        pass_pattern=(rf"^\[explosion-visual\] finished case={re.escape(profile)} frame=690 "
                      r"burst=3 "),
        failure_patterns=(r"^\[product-application-error\]", r"^\[product-product-error\]",
                          r"^\[arena-startup\] state=failed"),
        timeout=600.0,
        run_after_pass=1.0)

# Test arenas live beside the package, in no catalogue.
FIXTURE_MAP = "{package}/../fixture-arenas/visual-fixtures.runtime-arena.json"

# The renderer-owned visual fixtures: the variable that arms each, and the pattern of its passed
# line with its count of captures (arena motion asks for none: its 52 samples come before).
VISUAL_FIXTURES = (
    ("arena-motion", "DRAV_ARENA_MOTION_FIXTURE",
     r"^\[arena-motion\] passed arena=visual-fixtures frames=1440 phases=4 "),
    ("hangar-cassette", "DRAV_HANGAR_CASSETTE_VISUAL_FIXTURE",
     r"^\[hangar-cassette-visual\] passed captures=22 "),
    ("tower-screen", "DRAV_TOWER_SCREEN_VISUAL_FIXTURE",
     r"^\[tower-screen-visual\] passed captures=2 "),
    ("barrier-family", "DRAV_BARRIER_FAMILY_VISUAL_FIXTURE",
     r"^\[barrier-family-visual\] passed captures=7 "),
    ("hangar-core", "DRAV_HANGAR_CORE_VISUAL_FIXTURE",
     r"^\[hangar-core-visual\] passed captures=8 "),
    ("hab-doorway", "DRAV_HAB_DOORWAY_VISUAL_FIXTURE",
     r"^\[hab-doorway-visual\] passed captures=12 "),
    ("deck-groove", "DRAV_DECK_GROOVE_VISUAL_FIXTURE",
     r"^\[deck-groove-visual\] passed arena=visual-fixtures captures=3 "),
    # Its ten arena captures end on "[hab-grid-visual] passed"; the run ends after the three
    # captures of the dense stage.
    ("hab-grid", "DRAV_HAB_GRID_LIGHTING_VISUAL_FIXTURE",
     r"^\[hab-grid-dense\] passed phases=3 instances=64$"),
)


def visual_fixture_scenario(name, variable, passed):
    """One renderer-owned visual fixture on the fixed clock over the fixtures' test arena."""
    return Scenario(
        name=f"visual-{name}",
        arguments=("--mode", "playtest", "--map", FIXTURE_MAP),
        variables=((variable, "1"), ("DRAV_HEADLESS_CLOCK", "fixed60")),
        pass_pattern=passed,
        failure_patterns=(r"^\[product-application-error\]", r"^\[product-product-error\]",
                          r"^\[arena-startup\] state=failed"),
        timeout=600.0,
        run_after_pass=1.0)


# The failure lines every server-staged smoke shares.
SMOKE_FAILURES = (r"^\[product-application-error\]", r"^\[product-product-error\]",
                  r"^\[arena-startup\] state=failed",
                  r"^\[rendered-authority\] phase=update error=")


def wall_impact_scenario(name, case):
    """The wall impact smoke of one case on rift-crucible with one player a team: the hosting
    player's ship is launched at a boundary wall and flown by the scripted command."""
    return Scenario(
        name=name,
        arguments=("--mode", "game", "--map", MAP),
        variables=(("DRAV_WALL_IMPACT_SMOKE", "1"), ("DRAV_WALL_IMPACT_CASE", case),
                   ("DRAV_HEADLESS_CLOCK", "fixed60"), ("DRAV_PLAYERS_PER_TEAM", "1")),
        pass_pattern=r"^\[wall-impact\] passed ",
        failure_patterns=(r"^\[wall-impact\] failed reason=",) + SMOKE_FAILURES,
        timeout=600.0,
        run_after_pass=1.0)


def proving_smoke(name, variable, tag):
    """A server-staged smoke on the proving arena with one player a team."""
    return Scenario(
        name=name,
        arguments=("--mode", "game", "--map", PROVING_MAP),
        variables=((variable, "1"), ("DRAV_HEADLESS_CLOCK", "fixed60"),
                   ("DRAV_PLAYERS_PER_TEAM", "1")),
        pass_pattern=rf"^\[{tag}\] passed ",
        failure_patterns=(rf"^\[{tag}\] failed ",) + SMOKE_FAILURES,
        timeout=600.0,
        run_after_pass=1.0)


DAMAGE_WARNING_PROFILES = ("healthy", "critical", "collapse", "disconnected")


def damage_warning_scenario(profile, target=""):
    """The damage-warning picture run of one profile on rift-crucible: the hosted server stages
    the tower (the default relay, or the named one) and the run writes "passed" once the picture
    matched long enough. It writes no failure line of its own: a refused frame ends the run with
    the application error."""
    variables = (("DRAV_DAMAGE_WARNING_VISUAL_SCENARIO", f"{profile}-v1"),
                 ("DRAV_HEADLESS_CLOCK", "fixed60"), ("DRAV_PLAYERS_PER_TEAM", "1"))
    if target:
        variables += (("DRAV_DAMAGE_WARNING_VISUAL_TARGET", target),)
    return Scenario(
        name=f"damage-warning-{profile}",
        arguments=("--mode", "game", "--map", MAP),
        variables=variables,
        pass_pattern=r"^\[damage-warning-visual\] passed ",
        failure_patterns=SMOKE_FAILURES,
        timeout=600.0,
        run_after_pass=1.0)


# The deployable placement run: the operator view on the staged proposal, the request through
# the ordinary player control and the turret's fabrication, ending on "scenario-passed".
DEPLOYABLE_VISUAL = Scenario(
    name="deployable-visual",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_DEPLOYABLE_VISUAL_SCENARIO", "operator-fabrication-v1"),
               ("DRAV_HEADLESS_CLOCK", "fixed60"), ("DRAV_PLAYERS_PER_TEAM", "1")),
    pass_pattern=r"^\[deployable-visual\] scenario-passed ",
    failure_patterns=SMOKE_FAILURES,
    timeout=600.0,
    run_after_pass=1.0)


# The arena residency runs, on the title screen of a game launch without --map: five title
# arenas settled in turn (rotation), or six browsed backwards through the catalogue and then a
# local match whose sectors must be published (play). Their check budgets count frames paced as
# the desktop paces them, while the arenas are prepared on workers: they run on the real clock.
RESIDENCY_FAILURES = SMOKE_FAILURES + (r"^\[arena-residency\] failed",)
ARENA_RESIDENCY_ROTATION = Scenario(
    name="arena-residency-rotation",
    arguments=("--mode", "game"),
    variables=(("DRAV_ARENA_RESIDENCY_SCENARIO", "frontend-rotation-v1"),),
    pass_pattern=r"^\[arena-residency\] passed transitions=4$",
    failure_patterns=RESIDENCY_FAILURES,
    timeout=600.0,
    run_after_pass=3.0)
ARENA_RESIDENCY_PLAY = Scenario(
    name="arena-residency-play",
    arguments=("--mode", "game"),
    variables=(("DRAV_ARENA_RESIDENCY_SCENARIO", "frontend-play-v1"),),
    pass_pattern=r"^\[arena-play\] passed arena=shattered-crown$",
    failure_patterns=RESIDENCY_FAILURES,
    required_patterns=(r"^\[arena-play\] started after browsing$",),
    timeout=600.0,
    run_after_pass=3.0)


SCENARIOS = {
    s.name: s for s in (
        ARENA_RESIDENCY_ROTATION,
        ARENA_RESIDENCY_PLAY,
        Scenario(
            name="lobby-legacy-rejection",
            # A client launch with a lobby scenario the launch plan refuses: the network launch
            # reader ends the start-up with 81 before any connection.
            arguments=("--mode", "game", "--map", MAP, "--connect", "127.0.0.1", "47070"),
            variables=(("DRAV_LOBBY_SCENARIO", "vu-r2-legacy-rejection"),),
            pass_pattern=r"^\[product-product-error\] code=81$",
            failure_patterns=(r"^\[product-application-error\] phase=(?!start)",
                              r"^\[product-product-error\] code=(?!81$)",
                              r"^\[product-application-v1\] .* phase=running"),
            timeout=120.0,
            exit_status=1),
        Scenario(
            name="headless-smoke",
            arguments=("--mode", "forge"),
            variables=(("DRAV_MAX_FRAMES", "600"),),
            # A product may end the smoke itself before the frame limit.
            pass_pattern=(r"^\[runtime-exit\] reason=(maximum-frame-count|product-exit-request) "
                          r".* applicationStatus=0 "),
            failure_patterns=(r"^\[product-application-error\]", r"^\[runtime-exit\] "),
            timeout=120.0,
            ticks_variable="DRAV_MAX_FRAMES"),
        Scenario(
            name="game-start",
            variables=(("DRAV_MAX_FRAMES", "600"),),
            pass_pattern=r"^\[arena-startup\] state=adopted owner=application",
            failure_patterns=(r"^\[product-application-error\]", r"^\[product-product-error\]",
                              r"^\[arena-startup\] state=failed"),
            timeout=300.0,
            ticks_variable="DRAV_MAX_FRAMES"),
        Scenario(
            name="local-match",
            variables=(("DRAV_FRONTEND_SCENARIO", "local-lobby-v1"),),
            # The packaged start plays the arena it shows: no --map is needed. The match then runs
            # 600 frames at 60 Hz inside the hosted authority.
            pass_pattern=(r"^\[product-visual-scenario\] scenario=local-lobby-v1 "
                          r"event=local-match-started owner=product"),
            failure_patterns=(r"^\[product-application-error\]", r"^\[product-product-error\]",
                              r"^\[arena-startup\] state=failed",
                              r"^\[rendered-authority\] phase=update error=",
                              r"^\[network\] rendered authority .* failed"),
            timeout=600.0,
            run_after_pass=10.0),
        Scenario(
            name="ai-stress",
            arguments=("--mode", "playtest", "--map", MAP),
            variables=(("DRAV_COMBAT_STRESS", "power-grid-ai-v2"), ("DRAV_BOT_ONLY", "1"),
                       ("DRAV_PLAYERS_PER_TEAM", "12")),
            pass_pattern=r"^\[power-grid-ai\] complete tick=",
            failure_patterns=(r"^\[power-grid-ai\] .*failed", r"^\[product-application-error\]",
                              r"^\[rendered-authority\] phase=update error="),
            timeout=1800.0,
            ticks_variable="DRAV_COMBAT_STRESS_TICKS",
            seed_variable="DRAV_COMBAT_STRESS_SEED"),
        Scenario(
            name="bot-parity",
            arguments=("--mode", "game", "--map", MAP),
            variables=(("DRAV_FRONTEND_SCENARIO", "bot-parity-v1"),),
            # The last proof, the plasma cadence of both pairs, ends the run.
            pass_pattern=r"^\[bot-plasma-smoke\] passed attackers=",
            failure_patterns=(r"^\[bot-parity\] failed reason=", r"^\[product-application-error\]",
                              r"^\[rendered-authority\] phase=update error="),
            timeout=900.0,
            # The fixture stays in its slot after passing; the match plays on until stopped.
            run_after_pass=1.0,
            # --seed seeds the bots in place of the arena's own.
            seed_variable="DRAV_BOT_SEED"),
        Scenario(
            name="bot-parity-iron-meridian",
            arguments=("--mode", "game", "--map",
                       "{package}/Maps/iron-meridian.runtime-arena.json"),
            variables=(("DRAV_FRONTEND_SCENARIO", "bot-parity-v1"),),
            pass_pattern=r"^\[bot-plasma-smoke\] passed attackers=",
            failure_patterns=(r"^\[bot-parity\] failed reason=", r"^\[product-application-error\]",
                              r"^\[rendered-authority\] phase=update error="),
            timeout=900.0,
            # The fixture stays in its slot after passing; the match plays on until stopped.
            run_after_pass=1.0,
            # --seed seeds the bots in place of the arena's own.
            seed_variable="DRAV_BOT_SEED"),
        Scenario(
            name="editor-ready",
            # The editor on a packaged arena that it watches, with a selection sidecar that does
            # not exist yet (no selection): the tooling arena's two ready lines.
            arguments=("--mode", "editor", "--map", MAP, "--watch", MAP, "--selection",
                       "{package}/editor-selection.txt", "--camera", "orbit"),
            pass_pattern=r"^\[preview\] camera mode=orbit$",
            run_after_pass=3.0,
            failure_patterns=(r"^\[product-application-error\]", r"^\[product-product-error\]",
                              r"^\[arena-startup\] state=failed"),
            timeout=300.0),
        Scenario(
            name="playtest-camera-fly",
            # A playtest with the tooling fly camera starts its local match as before: the
            # deployment runs into the authoritative simulation, which then plays on.
            arguments=("--mode", "playtest", "--map", MAP, "--camera", "fly"),
            pass_pattern=r"^\[power-grid-runtime\] authoritative simulation active$",
            run_after_pass=5.0,
            failure_patterns=SMOKE_FAILURES,
            timeout=600.0),
        Scenario(
            name="local-gameplay-target",
            arguments=("--mode", "game", "--map", MAP),
            variables=(("DRAV_FRONTEND_SCENARIO", "local-gameplay-target-v1"),
                       ("DRAV_HEADLESS_CLOCK", "fixed60"), ("DRAV_PLAYERS_PER_TEAM", "1")),
            # The control script's last stage, 13.25 s into the playing phase.
            pass_pattern=(r"^\[product-visual-scenario\] scenario=local-gameplay-target-v1 "
                          r"control=complete owner=product"),
            failure_patterns=SMOKE_FAILURES,
            timeout=600.0,
            run_after_pass=1.0),
        wall_impact_scenario("wall-impact-straight-boost", "straight-boost"),
        wall_impact_scenario("wall-impact-slope", "rift-south-wall-slope"),
        proving_smoke("hover-glide", "DRAV_HOVER_GLIDE_SMOKE", "hover-glide"),
        proving_smoke("ship-surface-attitude", "DRAV_SHIP_SURFACE_ATTITUDE_SMOKE",
                      "ship-surface-attitude"),
        proving_smoke("terrain-metal-seam", "DRAV_TERRAIN_METAL_SEAM_SMOKE", "terrain-metal-seam"),
    ) + tuple(explosion_scenario(profile) for profile in EXPLOSION_PROFILES)
    + tuple(visual_fixture_scenario(*fixture) for fixture in VISUAL_FIXTURES)
    + tuple(damage_warning_scenario(profile, "relay-b" if profile == "disconnected" else "")
            for profile in DAMAGE_WARNING_PROFILES)
    + (DEPLOYABLE_VISUAL,)
}


# The full-match performance report of a bot-only match: the hosting player's game only watches;
# 2400 frames of the real clock (the fixed clock's frames outrun the sanitized build's loading
# workers) give the round's start and its first sample, then the game ends with the frame limit.
# The local match on a fixed clock of 100 ms frames (the host's clock, not the match's): the hosted
# server must run six ticks a frame, so that every report of its clock over the first minute of
# match time reads at least 0.98 of real time.
SCENARIOS["match-clock-10hz"] = Scenario(
    name="match-clock-10hz",
    variables=(("DRAV_FRONTEND_SCENARIO", "local-lobby-v1"), ("DRAV_HEADLESS_CLOCK", "fixed10")),
    pass_pattern=r"^\[match-clock\] ticks=3600 wallSeconds=\S+ ratio=(0\.9[89]\d|[1-9]\.\d{3})$",
    failure_patterns=(r"^\[product-application-error\]", r"^\[product-product-error\]",
                      r"^\[arena-startup\] state=failed",
                      r"^\[rendered-authority\] phase=update error=",
                      r"^\[match-clock\] backlog dropped",
                      r"^\[match-clock\] ticks=\d+ wallSeconds=\S+ ratio=0\.([0-8]\d\d|9[0-7]\d)$"),
    required_patterns=(r"^\[headless-host\] application=.* clock=fixed10$",
                       r"^\[product-visual-scenario\] scenario=local-lobby-v1 "
                       r"event=local-match-started owner=product"),
    timeout=900.0,
    run_after_pass=1.0)

SCENARIOS["full-match"] = Scenario(
    name="full-match",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_FULL_MATCH_PERFORMANCE", "1"), ("DRAV_BOT_ONLY", "1"),
               ("DRAV_PLAYERS_PER_TEAM", "6"), ("DRAV_MAX_FRAMES", "2400"),
               ("DRAV_HEADLESS_CLOCK", "real")),
    pass_pattern=r"^\[runtime-exit\] reason=maximum-frame-count .* applicationStatus=0 ",
    failure_patterns=SMOKE_FAILURES + (r"^\[runtime-exit\] ",),
    required_patterns=(
        r"^\[full-match-performance-v2\] phase=round-start round=1 arena=rift-crucible ",
        r"^\[full-match-performance-v2\] phase=sample round=1 arena=rift-crucible "),
    timeout=900.0,
    ticks_variable="DRAV_MAX_FRAMES")

# The power-grid live combat run on its own (three players a team): team B builds and loses its
# frontier relays, team A disables and captures the hangar and wins.
LIVE_COMBAT_COMPLETE = r"^\[power-grid-live-combat\] complete winner=team_a territory=team_a "
LIVE_COMBAT_FAILURES = SMOKE_FAILURES + (r"^\[power-grid-live-combat\] failed ",)
SCENARIOS["power-grid-live-combat"] = Scenario(
    name="power-grid-live-combat",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_FRONTEND_SCENARIO", "power-grid-live-combat-v1"),
               ("DRAV_PLAYERS_PER_TEAM", "3"), ("DRAV_HEADLESS_CLOCK", "fixed60")),
    pass_pattern=LIVE_COMBAT_COMPLETE,
    failure_patterns=LIVE_COMBAT_FAILURES,
    timeout=900.0,
    run_after_pass=1.0)

# The same match under the post-round run: once it has ended, the rotation hands over to the next
# round and the player's team switch there is confirmed.
SCENARIOS["post-round-lifecycle"] = Scenario(
    name="post-round-lifecycle",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_FRONTEND_SCENARIO", "post-round-lifecycle-v1"),
               ("DRAV_PLAYERS_PER_TEAM", "3"), ("DRAV_HEADLESS_CLOCK", "fixed60")),
    pass_pattern=(r"^\[product-visual-scenario\] scenario=local-deployment-round-reset-v1 "
                  r"event=post-round-team-switch-confirmed "),
    failure_patterns=LIVE_COMBAT_FAILURES,
    required_patterns=(LIVE_COMBAT_COMPLETE,
                       r"^\[post-round-lifecycle-v1\] presentation=after-action-report "),
    timeout=900.0,
    run_after_pass=1.0)

# The cockpit lifecycle check over the combat-feel run on rift-crucible, one player a team: the
# hosted server shoots the hosting player's ship through shield, hull and death while the cockpit
# view is entered, cleared and entered again; the combat-feel passed line comes first.
SCENARIOS["cockpit-lifecycle"] = Scenario(
    name="cockpit-lifecycle",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_FRONTEND_SCENARIO", "cockpit-lifecycle-v1"),
               ("DRAV_HEADLESS_CLOCK", "fixed60"), ("DRAV_PLAYERS_PER_TEAM", "1")),
    pass_pattern=r"^\[cockpit-lifecycle\] passed damageReadings=true ",
    failure_patterns=(r"^\[combat-feel\] failed ",) + SMOKE_FAILURES,
    required_patterns=(r"^\[combat-feel\] passed arena=rift-crucible ",),
    timeout=600.0,
    run_after_pass=1.0)

# The relay deployment check beside the power-grid live-combat run (three players a team): the
# fixed close camera on the first relay the run builds, its six phases, then the complete line.
SCENARIOS["relay-deployment"] = Scenario(
    name="relay-deployment",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_FRONTEND_SCENARIO", "power-grid-live-combat-v1"),
               ("DRAV_RELAY_DEPLOYMENT_SCENARIO", "product-v1"),
               ("DRAV_RELAY_DEPLOYMENT_VIEW", "close"), ("DRAV_PLAYERS_PER_TEAM", "3"),
               ("DRAV_HEADLESS_CLOCK", "fixed60")),
    pass_pattern=r"^\[relay-deployment\] complete socket=\d+ phases=6 ",
    failure_patterns=SMOKE_FAILURES + (r"^\[relay-deployment\] camera-mismatch ",),
    timeout=900.0,
    run_after_pass=1.0)

# The close-terrain check of a playtest start: the ship staged on the highest open terrain cell,
# the chase camera settled above and behind it, then the ready line.
SCENARIOS["terrain-close"] = Scenario(
    name="terrain-close",
    arguments=("--mode", "playtest", "--map", MAP),
    variables=(("DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-close-v1"),
               ("DRAV_PLAYERS_PER_TEAM", "1"), ("DRAV_HEADLESS_CLOCK", "fixed60")),
    pass_pattern=r"^\[terrain-close\] ready scenario=terrain-close-v1 arena=rift-crucible ",
    failure_patterns=SMOKE_FAILURES + (r"^\[terrain-close\] failed ",),
    timeout=600.0,
    run_after_pass=1.0)

# The camera rig suite on rift-crucible with one player a team: the target-focus, tactical,
# cockpit, chase, observer and replay views in turn, ten cockpit/chase cycles, the cockpit motion
# run, then the pass line.
SCENARIOS["camera-rig"] = Scenario(
    name="camera-rig",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_FRONTEND_SCENARIO", "camera-rig-suite-v3"),
               ("DRAV_PLAYERS_PER_TEAM", "1"), ("DRAV_HEADLESS_CLOCK", "fixed60")),
    pass_pattern=r"^\[camera\] rig suite passed ",
    failure_patterns=SMOKE_FAILURES + (r"^\[camera\] cockpit (sight|motion) failed ",),
    timeout=900.0,
    run_after_pass=1.0)

# The underpass view suite on rift-crucible with one player a team and the bots held: the local
# ship flown through the relay underpass once for each of the chase, target-focus, tactical and
# spectator views.
SCENARIOS["underpass-camera"] = Scenario(
    name="underpass-camera",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_FRONTEND_SCENARIO", "underpass-camera-view-suite-v2"),
               ("DRAV_PLAYERS_PER_TEAM", "1"), ("DRAV_HEADLESS_CLOCK", "fixed60")),
    pass_pattern=r"^\[underpass-camera\] passed ",
    failure_patterns=SMOKE_FAILURES + (r"^\[underpass-camera\] failure=",),
    timeout=900.0,
    run_after_pass=1.0)


# The rocket, flare and targeting smokes on rift-crucible with two players a team, headless on the
# fixed clock (a frame is one tick): with the ordnance replay after the pass, and with the EMP or
# the kinetic detonation review woven into the first launch. Every wait of the run is bounded in
# frames, so a stalled run ends on its own timeout line.
ROCKET_SMOKE_FAILURES = SMOKE_FAILURES + (
    r"^\[(rocket-smoke|flare-smoke|targeting-smoke)\] (phase=\S+ (timeout|error=|count=)|"
    r"reticle timeout)",)


def rocket_smoke_scenario(name, variables, pass_pattern, required):
    return Scenario(
        name=name,
        arguments=("--mode", "game", "--map", MAP),
        variables=(("DRAV_ROCKET_SMOKE", "1"),) + variables + (
            ("DRAV_PLAYERS_PER_TEAM", "2"), ("DRAV_HEADLESS_CLOCK", "fixed60")),
        pass_pattern=pass_pattern,
        failure_patterns=ROCKET_SMOKE_FAILURES,
        required_patterns=(required,),
        timeout=900.0,
        run_after_pass=1.0)


SCENARIOS["ordnance-replay"] = rocket_smoke_scenario(
    "ordnance-replay", (("DRAV_ORDNANCE_REPLAY_SCENARIO", "product-v1"),),
    r"^\[camera\] replay exited$", r"^\[rocket-smoke\] passed ")
for _profile in ("emp", "kinetic"):
    SCENARIOS[f"detonation-review-{_profile}"] = rocket_smoke_scenario(
        f"detonation-review-{_profile}", (("DRAV_ROCKET_DETONATION_REVIEW", _profile),),
        r"^\[rocket-smoke\] passed ", r"^\[detonation-review\] phase=complete ")
# The launch-origin run on rift-crucible with one player a team: three plasma shots (tap, partial,
# full charge) and a rocket from each cell staged over the owner's home pad and checked from the
# authoritative launch to the presented projectile, then the 48 launch-flash slots filled and the
# 49th refused. A failed step ends the frame with the application error (no line of its own
# except a rejected launch).
SCENARIOS["weapon-launch-origin"] = Scenario(
    name="weapon-launch-origin",
    arguments=("--mode", "game", "--map", MAP),
    variables=(("DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO", "1"), ("DRAV_PLAYERS_PER_TEAM", "1"),
               ("DRAV_HEADLESS_CLOCK", "fixed60")),
    pass_pattern=(r"^\[weapon-launch-origin\] phase=passed view=side cases=6 peak=48 "
                  r"spawned=54 active=0 retired=54 dropped=1 duplicates=0$"),
    failure_patterns=SMOKE_FAILURES + (r"^\[weapon-launch-origin\] phase=launch-rejected ",
                                       r"^\[weapon-launch-origin\] phase=authority-stage error=",
                                       r"^\[weapon-launch-origin\] phase=rocket-retire error="),
    timeout=600.0,
    run_after_pass=1.0)
