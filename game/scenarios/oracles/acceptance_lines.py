#!/usr/bin/env python3
"""Reference texts of the acceptance scenarios' log lines and of their structured debug text.

Reads one JSON document from stdin: a list of requests, and prints one answer line per request.

A request is a value tree to print as debug text:
  {"record": name, "fields": [[field, value], ...]}  a record, or a variant carrying data
  {"variant": name}                                   a variant without data
  {"some": value} / {"none": true}                    an optional value
  {"list": [value, ...]}                              a list
  {"text": "..."}                                     a text, in double quotes with escapes
  {"int": n} / {"bool": b}                            decimal integer, true or false
  {"f32": "xxxxxxxx"} / {"f64": "xxxxxxxxxxxxxxxx"}    a float by its bit pattern (big-endian hex)
  {"raw": "..."}                                      a text written as it is
or a line request {"line": kind, ...} whose keys are the line's values (see LINES).

Floats in debug text are the shortest decimal that reads back to the same binary32 (f32) or
binary64 (f64) value, never with an exponent, and with at least one fractional digit ("1.0");
"NaN", "inf" and "-inf" for the non-finite values. Line floats ("plain") drop the ".0" of whole
values.
"""
import json
import math
import os
import struct
import sys
from decimal import Decimal

# The binary32 arithmetic the other oracles share stays with them in tools/oracles.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                os.pardir, "tools", "oracles"))


def f32_of_hex(text):
    return struct.unpack(">f", bytes.fromhex(text))[0]


def f64_of_hex(text):
    return struct.unpack(">d", bytes.fromhex(text))[0]


def to_f32(x):
    """The nearest binary32 (ties to even); infinity beyond the largest."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def shortest_digits(x, single):
    """The shortest decimal (as a Decimal) that reads back to x in its precision."""
    if not single:
        return Decimal(repr(x))
    for precision in range(1, 18):
        text = "%.*e" % (precision - 1, x)
        if to_f32(float(text)) == x:
            return Decimal(text)
    raise ValueError(x)


def plain(x, single):
    """Shortest decimal without exponent; whole values without a fraction."""
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    d = shortest_digits(x, single)
    text = format(d, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    if text in ("-0",) or (math.copysign(1.0, x) < 0 and x == 0):
        return "-0"
    return text


def debug_float(x, single):
    text = plain(x, single)
    if text in ("NaN", "inf", "-inf"):
        return text
    if "." not in text:
        text += ".0"
    return text


def quote(text):
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\0":
            out.append("\\0")
        elif code < 0x20 or code == 0x7F:
            out.append("\\u{%x}" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def debug(value):
    if "record" in value:
        fields = value.get("fields", [])
        if not fields:
            return value["record"]
        inner = ", ".join("%s: %s" % (name, debug(v)) for name, v in fields)
        return "%s { %s }" % (value["record"], inner)
    if "variant" in value:
        return value["variant"]
    if "some" in value:
        return "Some(%s)" % debug(value["some"])
    if "none" in value:
        return "None"
    if "list" in value:
        return "[" + ", ".join(debug(v) for v in value["list"]) + "]"
    if "text" in value:
        return quote(value["text"])
    if "int" in value:
        return str(int(value["int"]))
    if "bool" in value:
        return "true" if value["bool"] else "false"
    if "f32" in value:
        return debug_float(f32_of_hex(value["f32"]), True)
    if "f64" in value:
        return debug_float(f64_of_hex(value["f64"]), False)
    if "raw" in value:
        return value["raw"]
    raise ValueError(value)


def network_line(kind, request):
    """The network observers' and the lobby acceptance's lines; None for another kind."""
    if kind == "network-ramming-armed":
        return ("[network-ramming] observer-armed arena=%s source=%d target=%d "
                "baselineShield=%s") % (
            request["arena"], request["source"], request["target"],
            plain(f32_of_hex(request["shield"]), True))
    if kind == "network-ramming-final":
        f = lambda key: plain(f32_of_hex(request[key]), True)
        return (
            "[network-ramming] observer-final source=%d target=%d sourceShield=%s "
            "targetShield=%s sourceX=%s sourceZ=%s targetX=%s targetZ=%s sourceVelocityX=%s "
            "sourceVelocityZ=%s targetVelocityX=%s targetVelocityZ=%s "
            "sourceHealthLossSamples=%d targetHealthLossSamples=%d presentationEvents=%d "
            "collisionFeedbackEvents=%d stableTicks=%d"
            % (request["source"], request["target"], f("sourceShield"), f("targetShield"),
               f("sourceX"), f("sourceZ"), f("targetX"), f("targetZ"), f("sourceVelocityX"),
               f("sourceVelocityZ"), f("targetVelocityX"), f("targetVelocityZ"),
               request["sourceSamples"], request["targetSamples"], request["presentation"],
               request["collision"], request["stable"])
        )
    if kind == "network-ramming-passed":
        return (
            "[network-ramming] observer-passed fixedTicks=%d healthConverged=true "
            "presentationEvents=1 collisionFeedbackEvents=1 converged=true" % request["ticks"]
        )
    if kind == "network-beam-armed":
        return "[network-beam] observer-armed arena=%s source=%d target=%d energy=%s shield=%s" % (
            request["arena"], request["source"], request["target"],
            plain(f32_of_hex(request["energy"]), True), plain(f32_of_hex(request["shield"]), True))
    if kind == "network-beam-active":
        return (
            "[network-beam] observer-active source=%d target=%d energy=%s shield=%s burst=%d "
            "visibleBeams=%d width=1 length=%s"
            % (request["source"], request["target"], plain(f32_of_hex(request["energy"]), True),
               plain(f32_of_hex(request["shield"]), True), request["burst"], request["visible"],
               plain(f32_of_hex(request["length"]), True))
        )
    if kind == "network-beam-final":
        return (
            "[network-beam] observer-final source=%d target=%d minimumEnergy=%s minimumShield=%s "
            "activeTicks=%d visibleBeams=0 stableTicks=%d"
            % (request["source"], request["target"], plain(f32_of_hex(request["energy"]), True),
               plain(f32_of_hex(request["shield"]), True), request["active"], request["stable"])
        )
    if kind == "network-beam-passed":
        return (
            "[network-beam] observer-passed fixedTicks=%d ownerState=true shaft=true "
            "contact=true audioState=true converged=true" % request["ticks"]
        )
    if kind == "lobby-generation":
        return "[lobby-scenario] generation armed generation=%d reconnect=%s" % (
            request["generation"], "true" if request["reconnect"] else "false")
    if kind == "lobby-submitted":
        return (
            "[lobby-scenario] command submitted phase=%s from=%s to=%s playerId=%d "
            "freshLobby=true" % (request["phase"], request["from"], request["to"],
                                 request["player"])
        )
    if kind == "lobby-replicated":
        return (
            "[lobby-scenario] replicated phase=%s team=%s ready=true controller=human "
            "playerId=%d generation=%d" % (request["phase"], request["team"], request["player"],
                                          request["generation"])
        )
    if kind == "lobby-presentation":
        modes = ["client-connecting", "client-preparing", "client-degraded",
                 "client-reconnecting", "client-connected"]
        flag = "true" if request["mode"] == 4 else "false"
        return "[network-lobby] presentation mode=%s readyControl=%s rosterVisible=%s" % (
            modes[request["mode"]], flag, flag)
    if kind == "lobby-local-control":
        return "[network-lobby] local-control mode=%s playerId=%d phase=%s" % (
            request["mode"], request["player"], PHASES[request["phase"]])
    if kind == "fleet-phase":
        return (
            "[vu-r2-fleet] phase=%s frame=vu-r2-zozerarari owner=%d team=%s ready=%s "
            "originalOwner=%d" % (request["phase"], request["owner"], request["team"],
                                  "true" if request["ready"] else "false", request["original"])
        )
    if kind == "fleet-published":
        return (
            "[vu-r2-fleet] published phase=%s owner=%d frame=vu-r2-zozerarari generation=%d "
            "validatedFrames=%d fleetV2=true panels=%d" % (
                request["phase"], request["owner"], request["generation"], request["count"],
                request["panels"])
        )
    return None


PHASES = ["lobby", "playing", "game-over", "deploying"]
WINNERS = ["neutral", "crown", "roots"]
REASONS = ["none", "hangar-capture", "timeout"]
WALL_CASES = ["straight-boost", "rift-south-wall-slope"]
WALL_SWEEPS = ["boost-max", "cruise-straight"]


def measure_line(request):
    """A measure-mode line of a server-staged run; value and limit as binary32 bit patterns."""
    return "[acceptance-measure] fixture=%s quantity=%s value=%s limit=%s" % (
        request["fixture"],
        request["quantity"],
        plain(f32_of_hex(request["value"]), True),
        plain(f32_of_hex(request["limit"]), True),
    )


def terrain_close_armed_line(request):
    """The close-terrain staging line; the floats as binary32 bit patterns."""
    f = lambda key: plain(f32_of_hex(request[key]), True)
    return (
        "[terrain-close] armed scenario=terrain-close-v1 arena=%s cell=%d,%d x=%s z=%s "
        "terrainSupport=%s heading=%s"
        % (request["arena"], request["column"], request["row"], f("x"), f("z"),
           f("terrainSupport"), f("heading"))
    )


def line(request):
    kind = request["line"]
    network = network_line(kind, request)
    if network is not None:
        return network
    if kind == "acceptance-measure":
        return measure_line(request)
    if kind == "terrain-close-armed":
        return terrain_close_armed_line(request)
    if kind == "team-switch-submitted":
        return (
            "[product-visual-scenario] scenario=local-deployment-round-reset-v1 "
            "event=post-round-team-switch-submitted sideAssignment=swapped logicalFaction=crown "
            "targetFaction=roots playerId=%d ready=true owner=product" % request["player"]
        )
    if kind == "team-switch-confirmed":
        return (
            "[product-visual-scenario] scenario=local-deployment-round-reset-v1 "
            "event=post-round-team-switch-confirmed sideAssignment=swapped logicalFaction=roots "
            "physicalSlot=team-a playerId=%d ready=true controller=human owner=product"
            % request["player"]
        )
    if kind == "post-round":
        return (
            "[post-round-lifecycle-v1] presentation=after-action-report strategic=post-battle "
            "tick=%d winner=%s reason=%s terminalLatch=true scoreboardSurface=true "
            "materializationSurface=false retainedRotationEnabled=true owner=product"
            % (request["tick"], WINNERS[request["winner"]], REASONS[request["reason"]])
        )
    if kind == "control":
        return "[product-visual-scenario] scenario=%s control=%s owner=product" % (
            request["scenario"],
            request["stage"],
        )
    if kind == "phase":
        return "[product-visual-scenario] scenario=%s phase=%s owner=product" % (
            request["scenario"],
            PHASES[request["phase"]],
        )
    if kind == "ready":
        return "[product-visual-scenario] scenario=%s event=ready-submitted owner=product" % (
            request["scenario"]
        )
    if kind == "quick-play-ready":
        return "[quick-play] automatic ready submitted generation=%d player=%d phase=%s" % (
            request["generation"],
            request["player"],
            PHASES[request["phase"]],
        )
    if kind == "hover-glide":
        # Floats as binary32 bit patterns; the clearance bound is the fixture's constant.
        f = lambda key: plain(f32_of_hex(request[key]), True)
        bound = plain(to_f32(10.51573), True)
        evidence = (
            "arena=%s frames=%d distance=%s startSupport=%s highestSupport=%s clearanceMin=%s "
            "clearanceMax=%s clearanceMaxBound=%s clearanceMaxFrame=%d "
            "clearanceMaxPosition=%s,%s,%s clearanceMaxSupport=%s surfaceLaunches=%d "
            "surfaceAirborne=%s finalSurfaceLaunches=%d"
            % (
                request["arena"],
                request["frames"],
                f("distance"),
                f("startSupport"),
                f("highestSupport"),
                f("clearanceMin"),
                f("clearanceMax"),
                bound,
                request["clearanceMaxFrame"],
                f("x"),
                f("y"),
                f("z"),
                f("clearanceMaxSupport"),
                request["surfaceLaunches"],
                "true" if request["surfaceAirborne"] else "false",
                request["finalSurfaceLaunches"],
            )
        )
        return "[hover-glide] %s %s" % (request["verdict"], evidence)
    if kind == "wall-impact-armed":
        return (
            "[wall-impact] armed case=%s arena=%s wall=%s support=%s heading=%s sweep=%s "
            "authority=server local=true"
            % (
                WALL_CASES[request["case"]],
                request["arena"],
                request["wall"],
                plain(f32_of_hex(request["support"]), True),
                plain(f32_of_hex(request["heading"]), True),
                WALL_SWEEPS[request["case"]],
            )
        )
    if kind == "wall-impact-evidence":
        f = lambda key: plain(f32_of_hex(request[key]), True)
        return (
            "[wall-impact] %s arena=%s wall=%s chunk=%d frames=%d inward=%s bounce=%s "
            "damageEvents=%d cooldownSuppressed=%d damage=%s shieldDamage=%s armorDamage=%s "
            "cueEvents=%d cueSuppressed=%d case=%s sweep=%s authority=server local=true"
            % (
                request["verdict"],
                request["arena"],
                request["wall"],
                request["chunk"],
                request["frames"],
                f("inward"),
                f("bounce"),
                request["damageEvents"],
                request["cooldownSuppressed"],
                f("damage"),
                f("shieldDamage"),
                f("armorDamage"),
                request["cueEvents"],
                request["cueSuppressed"],
                WALL_CASES[request["case"]],
                WALL_SWEEPS[request["case"]],
            )
        )
    if kind == "wall-impact-failed":
        return (
            "[wall-impact] failed reason=%s case=%s stage=%s stageFrames=%d totalFrames=%d "
            "telemetry=%s"
            % (
                request["reason"],
                WALL_CASES[request["case"]],
                request["stage"],
                request["stageFrames"],
                request["totalFrames"],
                debug(request["telemetry"]),
            )
        )
    if kind == "cockpit-capture":
        return (
            "[cockpit-lifecycle] capture phase=%s owner=%d frame=vu-r2-zozerarari generation=%d "
            "published=true" % (request["phase"], request["owner"], request["generation"])
        )
    if kind == "cockpit-passed":
        return (
            "[cockpit-lifecycle] passed damageReadings=true deathCleared=true "
            "respawnChaseFrames=60 materializationComplete=true explicitReentryFrames=60 "
            "sharedLivePanels=3 authority=server"
        )
    if kind == "damage-warning-armed":
        # The anchor as binary32 bit patterns; "support" present for a severed staging.
        anchor = ",".join(plain(f32_of_hex(request[k]), True) for k in ("x", "y", "z"))
        severed = "Some(%d)" % request["support"] if "support" in request else "None"
        return (
            "[damage-warning-visual] armed profile=%s arena=%s socket=%d health=%d "
            "maximumHealth=%d anchor=%s owner=%d structure=%s expectedPowered=%s "
            "severedUpstream=%s"
            % (
                request["profile"],
                request["arena"],
                request["socket"],
                request["health"],
                request["maximumHealth"],
                anchor,
                request["team"] + 1,
                ["Relay", "PowerCore"][request["kind"]],
                "true" if request["powered"] else "false",
                severed,
            )
        )
    if kind == "damage-warning-phase":
        anchor = ",".join(plain(f32_of_hex(request[k]), True) for k in ("x", "y", "z"))
        six = lambda key: "%.6f" % f32_of_hex(request[key])
        return (
            "[damage-warning-visual] %s profile=%s socket=%d health=%d maximumHealth=%d tick=%d "
            "activeFields=%d fragmentFields=%d lightCount=%d lightId=%d lightIntensity=%s "
            "lightColor=%s,%s,%s anchor=%s frame=%d"
            % (
                request["phase"],
                request["profile"],
                request["socket"],
                request["health"],
                request["maximumHealth"],
                request["tick"],
                request["activeFields"],
                request["fragmentFields"],
                request["lightCount"],
                request["lightId"],
                six("intensity"),
                six("r"),
                six("g"),
                six("b"),
                anchor,
                request["frame"],
            )
        )
    if kind == "deployable-staged":
        return (
            "[deployable-visual] staged scenario=operator-fabrication-v1 player=%d serviceNode=%d "
            "node=%d configuration=%d position=%d,%d,%d yaw=%d reserved=false"
            % (
                request["player"],
                request["serviceNode"],
                request["node"],
                request["configuration"],
                request["x"],
                request["y"],
                request["z"],
                request["yaw"],
            )
        )
    if kind == "deployable-operator-ready":
        return (
            "[deployable-visual] operator-ready node=%d servicePermille=%d preview=clear "
            "teamCapacity=%d liveSimulation=true"
            % (request["node"], request["servicePermille"], request["teamCapacity"])
        )
    if kind == "deployable-operator-capture":
        return (
            "[deployable-visual] operator-capture frame=30 parts=%d serviceFields=%d uiPaints=%d "
            "desktopCapture=false" % (request["parts"], request["serviceFields"], request["uiPaints"])
        )
    if kind == "deployable-request-submitted":
        return "[deployable-visual] request-submitted revision=1 path=ordinary-player-control"
    if kind == "deployable-request-accepted":
        return "[deployable-visual] request-accepted revision=1 deployable=%d replicated=true" % (
            request["deployable"]
        )
    if kind == "deployable-fabrication-capture":
        return (
            "[deployable-visual] fabrication-capture deployable=%d progressPermille=%d "
            "lifecycle=%d parts=%d serviceFields=%d uiPaints=%d desktopCapture=false"
            % (
                request["deployable"],
                request["progress"],
                request["lifecycle"],
                request["parts"],
                request["serviceFields"],
                request["uiPaints"],
            )
        )
    if kind == "deployable-passed":
        return (
            "[deployable-visual] scenario-passed request=true operator=true heatmap=true "
            "ghost=true fabrication=true compiledParts=true replicated=true"
        )
    if kind == "plain-f32":
        return plain(f32_of_hex(request["f32"]), True)
    if kind == "plain-f64":
        return plain(f64_of_hex(request["f64"]), False)
    if kind in LINE_BUILDERS:
        return LINE_BUILDERS[kind](request)
    raise ValueError(kind)


# Line kinds written as functions of their own, registered with @line_kind("kind").
LINE_BUILDERS = {}


def line_kind(kind):
    def register(function):
        LINE_BUILDERS[kind] = function
        return function

    return register


FULL_MATCH_WINNERS = ["team_a", "team_b", "neutral"]
FULL_MATCH_REASONS = ["hangar_capture", "timeout", "none"]


@line_kind("full-match")
def full_match_line(r):
    """The full-match performance line. Pools are [live, high water, capacity, count]; the
    projectile pools' capacities are fixed (100, 72, 24), the effect pools' come from the
    request."""
    rate = r["tickRate"]
    keys = [
        ("phase", r["phase"]),
        ("round", r["round"]),
        ("arena", r["arena"]),
        ("matchEpoch", r["matchEpoch"]),
        ("matchPhase", "post_battle" if r["ended"] else "active"),
        ("tick", r["tick"]),
        ("tickRate", rate),
        ("durationTicks", r["durationTicks"]),
        ("durationSeconds", r["durationTicks"] // rate if rate else 0),
        ("winner", FULL_MATCH_WINNERS[r["winner"]]),
        ("victoryReason", FULL_MATCH_REASONS[r["victoryReason"]]),
        ("teamAScoreMilli", r["teamAScoreMilli"]),
        ("teamBScoreMilli", r["teamBScoreMilli"]),
    ]
    for key in ("observedFixedSteps", "rosterShips", "botShips", "activeShips",
                "peakProjectiles", "plasmaLaunches", "plasmaImpacts", "shieldImpacts",
                "hullImpacts", "metalImpacts", "rocketLaunches", "rocketDetonations",
                "flareLaunches", "deaths", "respawns", "missedPlasmaImpacts"):
        keys.append((key, r[key]))
    for name, capacity in (("Plasma", 100), ("Rockets", 72), ("Flares", 24)):
        live, high, _, exhaustions = r["pools"][name]
        keys.append(("pool" + name, "%d/%d/%d/%d" % (live, high, capacity, exhaustions)))
    keys.append(("peakWeaponFx", r["peakWeaponFx"]))
    for name in ("LaunchFx", "ShieldFx", "MetalFx", "ExplosionFx"):
        keys.append(("pool" + name, "/".join(str(v) for v in r["pools"][name])))
    keys.append(("dopplerUpdateHz", 20))
    for key in ("dopplerUpdates", "dopplerPlasmaVisits", "dopplerRocketVisits",
                "dopplerShipVisits", "dopplerPlasmaEligible", "dopplerRocketEligible",
                "dopplerShipEligible", "dopplerPlasmaStarts", "dopplerRocketStarts",
                "dopplerShipStarts", "dopplerActiveVoices", "dopplerPeakVoices",
                "dopplerMaxPlasmaCandidates", "dopplerMaxRocketCandidates",
                "dopplerMaxShipCandidates", "audioObservedFrames", "audioFrameSources",
                "audioFrameHighWater", "audioFrameCapacity", "audioVoiceSteals",
                "audioPendingEvictions", "audioCueAttempts", "audioCueAdmissions",
                "audioOneShotHighWater", "audioOneShotCapacity", "audioSemanticHighWater",
                "audioSemanticCapacity", "audioSemanticSuppressions"):
        keys.append((key, r[key]))
    text = "[full-match-performance-v2]" + "".join(" %s=%s" % (k, v) for k, v in keys)
    return text


RELAY_PHASES = ["empty", "opening", "frame-lift", "assembly", "commissioning", "operational"]
RELAY_VIEWS = ["close", "chase", "tactical"]


def fixed3(key_value):
    return "%.3f" % f32_of_hex(key_value)


def triple3(values):
    return ",".join(fixed3(v) for v in values)


@line_kind("relay-deployment-phase")
def relay_deployment_phase_line(r):
    """Floats as binary32 bit patterns; the camera's eye and target as lists of three."""
    return (
        "[relay-deployment] phase=%s cycle=%d socket=%d authorityPermille=%d "
        "presentationPermille=%s collision=%s transformSha256=%s view=%s cameraPublished=%s "
        "cameraPosition=%s cameraTarget=%s"
        % (
            RELAY_PHASES[r["phase"]],
            1 if r["structure"] else 0,
            r["socket"],
            r["authority"],
            fixed3(r["presentation"]),
            "true" if r["authority"] > 839 else "false",
            r["sha256"],
            RELAY_VIEWS[r["view"]],
            "true" if r["published"] else "false",
            triple3(r["eye"]),
            triple3(r["target"]),
        )
    )


@line_kind("relay-deployment-complete")
def relay_deployment_complete_line(r):
    return (
        "[relay-deployment] complete socket=%d phases=6 collision=true view=%s "
        "cameraPublished=true owner=product quillRuntimeImported=false"
        % (r["socket"], RELAY_VIEWS[r["view"]])
    )


@line_kind("relay-deployment-mismatch")
def relay_deployment_mismatch_line(r):
    actual = "none"
    if "actual" in r:
        a = r["actual"]
        actual = "position=%s target=%s fov=%s near=%s far=%s offset=%s" % (
            triple3(a["eye"]), triple3(a["target"]), fixed3(a["fov"]), fixed3(a["near"]),
            fixed3(a["far"]), fixed3(a["offset"]))
    return (
        "[relay-deployment] camera-mismatch phase=%s view=%s expectedPosition=%s "
        "expectedTarget=%s expectedFov=%s actual=%s"
        % (RELAY_PHASES[r["phase"]], RELAY_VIEWS[r["view"]], triple3(r["eye"]),
           triple3(r["target"]), fixed3(r["fov"]), actual)
    )


@line_kind("terrain-close-ready")
def terrain_close_ready_line(r):
    f = lambda key: plain(f32_of_hex(r[key]), True)
    authored = f("authored") if "authored" in r else "none"
    return (
        "[terrain-close] ready scenario=terrain-close-v1 arena=%s cell=%d,%d x=%s z=%s "
        "terrainSupport=%s authoredSupport=%s supportKind=terrain heading=%s camera=chase "
        "cameraHeight=%s cameraPlanar=%s settleTicks=%d"
        % (r["arena"], r["column"], r["row"], f("x"), f("z"), f("terrain"), authored,
           f("heading"), f("height"), f("planar"), r["settle"])
    )


@line_kind("terrain-close-failed")
def terrain_close_failed_line(r):
    f = lambda key: plain(f32_of_hex(r[key]), True)
    return "[terrain-close] failed reason=camera-not-settled height=%s planar=%s" % (
        f("height"), f("planar"))


def residency_opacity(fade):
    """(s * s) * (3 - (s + s)) in binary32, s the fade level clamped to 0 to 1."""
    s = min(max(fade, 0.0), 1.0)
    square = to_f32(s * s)
    return to_f32(square * to_f32(3.0 - to_f32(s + s)))


@line_kind("residency-opacity")
def residency_opacity_line(r):
    """The opacity of a binary32 fade level, as its big-endian bit pattern."""
    return struct.pack(">f", residency_opacity(f32_of_hex(r["fade"]))).hex()


@line_kind("arena-residency-sample")
def arena_residency_sample_line(r):
    """The sample line: the opacity is a binary32 bit pattern, widened as Python floats are."""
    sample = dict(r["sample"])
    sample["opacity"] = f32_of_hex(sample["opacity"])
    sample["leases"] = {k: list(v) for k, v in sample["leases"].items()}
    obj = {"sample": sample, "settled": r["settled"], "step": r["step"]}
    return "[arena-residency] %s %s" % (
        r.get("word", "sample"), json.dumps(obj, sort_keys=True, separators=(",", ":")))


ROCKET_POLICY = "policy=nearest-forward-hostile tieBreak=player-id"


def f32_plain(r, key):
    return plain(f32_of_hex(r[key]), True)


def one_decimal(r, key):
    """Exactly one decimal of the binary32 value, rounded half to even on its exact value."""
    return "%.1f" % f32_of_hex(r[key])


@line_kind("rocket")
def rocket_line(r):
    """The rocket, flare and targeting smokes' lines; "which" names the line. Floats are given
    by their binary32 bit pattern."""
    which = r["which"]
    if which in ("targeting", "targeting-acquired", "targeting-proof"):
        forward = max(r["hostiles"] - 1, 0)
        d = f32_plain(r, "distance")
        if which == "targeting":
            return "[targeting] acquired player=%d target=%d distanceSquared=%s %s" % (
                r["local"], r["target"], d, ROCKET_POLICY)
        if which == "targeting-acquired":
            return ("[targeting-smoke] acquired player=%d target=%d selectedDistanceSquared=%s "
                    "rejectedBehind=%d candidates=%d forwardEligible=%d %s"
                    % (r["local"], r["target"], d, r["rear"], r["hostiles"], forward,
                       ROCKET_POLICY))
        eligible = ",".join("%d:%s" % (p, plain(f32_of_hex(h), True)) for p, h in r["eligible"])
        return ("[targeting-smoke] nearest-proof player=%d selected=%d selectedDistanceSquared=%s "
                "eligibleCount=%d eligible=%s rejectedBehind=%d exactMinimum=true %s"
                % (r["local"], r["target"], d, forward, eligible, r["rear"], ROCKET_POLICY))
    if which == "reticle":
        return ("[targeting-smoke] reticle target=%d box=true elements=4 preallocated=true"
                % r["launcher"])
    if which == "reticle-timeout":
        return ("[targeting-smoke] reticle timeout targetVisible=false offscreenIndicator=%s"
                % ("true" if r["indicator"] else "false"))
    if which == "offscreen":
        return ("[targeting-smoke] offscreen target=%d reticle=hidden indicator=true "
                "direction=%s projectionX=-1.0 projectionY=-1.0 selection=retained"
                % (r["launcher"], r["direction"]))
    if which == "initial-press":
        return "[rocket-smoke] control=guided-press stage=initial owner=rendered-command"
    if which == "paced-press":
        return "[rocket-smoke] control=guided-press stage=paced owner=rendered-command"
    if which == "orientation":
        return "[rocket-smoke] orientation alignment=1"
    if which == "countermeasure":
        return "[flare-smoke] control=countermeasure-press owner=rendered-command"
    if which == "ordnance-model":
        return ("[ordnance-model-smoke] asset=models/ordnance/guided-rocket-v1.glb "
                "collider=0.42,0.42,1.7937598 scale=1.0,1.0,1.0 kinetic=1.0,0.24,0.025 "
                "emp=0.025,0.72,1.0")
    if which == "launched":
        return "[rocket-smoke] launched player=%d target=%d rockets=%d" % (
            r["local"], r["launcher"], r["rockets"])
    if which == "splash":
        return "[rocket-smoke] splash enemy=%s ally=%s launcher=%s" % (
            f32_plain(r, "enemy"), f32_plain(r, "ally"), f32_plain(r, "launcher"))
    if which == "paced-commit":
        return ("[rocket-smoke] paced-commit chargedBefore=%d chargedAfter=%d "
                "cadenceTicks=production" % (r["before"], r["after"]))
    if which == "paced-retire-count":
        return "[rocket-smoke] phase=paced-retire count=%d expected=1" % r["count"]
    if which == "cell-charge-start":
        # Per mille of the capacity; 65536 or more is written as 1000.
        cells = [c * 1000 // max(r["capacity"], 1) for c in r["cells"]]
        cells = [1000 if c >= 65536 else c for c in cells]
        return ("[rocket-smoke] cell-charge-start tower=%s cells=%d,%d,%d current=production "
                "reserved=%d" % (r["tower"], cells[0], cells[1], cells[2], r["reserved"]))
    if which == "rearm-timeout":
        c = r["cells"]
        return ("[rocket-smoke] phase=rearm timeout cells=[%d, %d, %d] capacity=%d diagnostic=%s"
                % (c[0], c[1], c[2], r["capacity"], r["diagnostic"]))
    if which == "diverted":
        return ("[flare-smoke] diverted owner=%d sequence=%d consumed=true cells=2 "
                "incomingActive=true flareVisible=true riseSeconds=%s holdHeight=%s "
                "minimumClearance=%s"
                % (r["local"], r["sequence"], one_decimal(r, "rise"), one_decimal(r, "hold"),
                   one_decimal(r, "clearance")))
    if which == "intercepted":
        x, y, z = (plain(f32_of_hex(h), True) for h in r["position"])
        return "[flare] intercepted sequence=%d detonation=true position=%s,%s,%s" % (
            r["sequence"], x, y, z)
    if which == "owner-damaged":
        return ("[flare-smoke] phase=impact owner-damaged shieldBefore=%s shieldAfter=%s "
                "armorBefore=%s armorAfter=%s"
                % (f32_plain(r, "shieldBefore"), f32_plain(r, "shieldAfter"),
                   f32_plain(r, "armorBefore"), f32_plain(r, "armorAfter")))
    if which == "passed":
        # Per mille of the capacity; 2^32 or more is written as 1000.
        cells = [c * 1000 // max(r["capacity"], 1) for c in r["cells"]]
        cells = [1000 if c >= 2 ** 32 else c for c in cells]
        return ("[rocket-smoke] passed arena=%s cells=%d,%d,%d chargeFrames=%d "
                "towerService=true pacedLaunches=true flareDiversion=true "
                "flareImpactDetonation=true ownerBlastClear=true flareVisible=false "
                "incomingActive=false modelPresentation=true kineticVisible=true empVisible=true "
                "cameraPitch=source-exact explicitProofCamera=true"
                % (r["arena"], cells[0], cells[1], cells[2], r["frames"]))
    if which in ("review-launch", "review-armed", "review-damage"):
        profile = "emp" if r["emp"] else "kinetic-rocket"
        head = "[detonation-review] phase=%s profile=%s projectile=%d" % (
            which[len("review-"):], profile, r["projectile"])
        if which == "review-launch":
            return "%s kind=%s" % (head, r["kind"])
        if which == "review-armed":
            return head + " camera=impact-hold"
        before = [plain(f32_of_hex(h), True) for h in r["before"]]
        after = [plain(f32_of_hex(h), True) for h in r["after"]]
        return ("%s actor=%s shieldBefore=%s armorBefore=%s shieldAfter=%s armorAfter=%s"
                % (head, r["actor"], before[0], before[1], after[0], after[1]))
    if which == "review-complete":
        return "[detonation-review] phase=complete camera=impact-hold"
    if which == "replay-selected":
        return "[camera] replay ordnance selected target=%d tick=%s" % (
            r["player"], f32_plain(r, "time"))
    if which == "replay-ordnance":
        committed = "None" if r["committed"] is None else "Some(%d)" % r["committed"]
        c = r["cells"]
        return ("[camera] replay ordnance currentPermille=%d reservedPermille=%d cells=%d,%d,%d "
                "committed=%s cadence=%d service=%d payload=%d flareSequence=%d flareGhost=true "
                "hud=true authority=false"
                % (r["current"], r["reserved"], c[0], c[1], c[2], committed, r["cadence"],
                   r["service"], r["payload"], r["sequence"]))
    if which == "replay-passed":
        return ("[camera] ordnance replay scenario passed cells=true capacitor=true flare=true "
                "presentationOnly=true")
    if which == "replay-exited":
        return "[camera] replay exited"
    if which == "flare-staged":
        return "[flare-smoke] staged owner=%d attacker=%d distance=%s" % (
            r["owner"], r["attacker"], f32_plain(r, "distance"))
    raise ValueError(which)
# --- the sustained beam picture run -----------------------------------------------------------
# Floats come as binary32 bit patterns (big-endian hex); vectors as lists of three of them.

BEAM_PROFILES = {False: "contact", True: "no-contact"}
BEAM_VIEWS = ["side", "oblique", "gameplay"]


def beam_vec(values):
    return [f32_of_hex(v) for v in values]


def beam_triple(values):
    return ",".join(plain(v, True) for v in beam_vec(values))


def beam_gap(r):
    import binary32 as b32

    m, b = beam_vec(r["muzzle"]), beam_vec(r["beam"])
    d = [b32.sub(b[i], m[i]) for i in range(3)]
    squares = b32.fma(d[0], d[0], b32.fma(d[1], d[1], b32.mul(d[2], d[2])))
    return b32.f32(math.sqrt(squares))


def beam_values(r):
    target = r.get("target")
    return "activeBeams=%d visualGap=%.6f length=%.6f contactTarget=%d" % (
        r["activeBeams"], beam_gap(r), f32_of_hex(r["length"]), -1 if target is None else target)


@line_kind("beam-authority-staged")
def beam_authority_staged_line(r):
    return "[sustained-beam-visual] phase=authority-staged profile=%s source=%d target=%d " \
        "muzzle=%s realActors=true" % (BEAM_PROFILES[r["noContact"]], r["owner"], r["target"],
                                       beam_triple(r["origin"]))


@line_kind("beam-baseline")
def beam_baseline_line(r):
    return "[sustained-beam-visual] phase=baseline-ready profile=%s view=%s muzzle=%s" % (
        BEAM_PROFILES[r["noContact"]], BEAM_VIEWS[r["view"]], beam_triple(r["origin"]))


@line_kind("beam-window")
def beam_window_line(r):
    target = r.get("target")
    return (
        "[sustained-beam-visual] phase=beam-window profile=%s view=%s muzzle=%s beam=%s "
        "visualGap=%.6f widthScale=1.000000 length=%.6f contactTarget=%d activeBeams=%d"
        % (BEAM_PROFILES[r["noContact"]], BEAM_VIEWS[r["view"]], beam_triple(r["muzzle"]),
           beam_triple(r["beam"]), beam_gap(r), f32_of_hex(r["length"]),
           -1 if target is None else target, r["activeBeams"]))


@line_kind("beam-stability-timeout")
def beam_stability_timeout_line(r):
    return "[sustained-beam-visual] failed reason=beam-stability-timeout " + beam_values(r)


@line_kind("beam-invalid-hold")
def beam_invalid_hold_line(r):
    return "[sustained-beam-visual] failed reason=invalid-presentation phase=hold " + \
        beam_values(r)


@line_kind("beam-passed")
def beam_passed_line(r):
    return "[sustained-beam-visual] phase=passed profile=%s view=%s" % (
        BEAM_PROFILES[r["noContact"]], BEAM_VIEWS[r["view"]])


def beam_transform(m, p):
    """Column-major m times p, each row accumulated from the last column with fused steps."""
    import binary32 as b32

    return [b32.fma(m[r], p[0], b32.fma(m[4 + r], p[1], b32.fma(m[8 + r], p[2],
                                                                b32.mul(m[12 + r], p[3]))))
            for r in range(4)]


@line_kind("beam-projection")
def beam_projection_line(r):
    """The projection line of the muzzle M, the beam's end M + L v and the ship centre, or
    "none" when a point's clip w is 1e-4 or less."""
    import binary32 as b32

    view_matrix = beam_vec(r["viewMatrix"])
    projection = beam_vec(r["projection"])
    m, v = beam_vec(r["muzzle"]), beam_vec(r["forward"])
    length = f32_of_hex(r["length"])
    end = [b32.add(m[i], b32.mul(v[i], length)) for i in range(3)]
    width, height = float(r["width"]), float(r["height"])
    screen = []
    for point in (m, end, beam_vec(r["centre"])):
        clip = beam_transform(projection, beam_transform(view_matrix, point + [1.0]))
        if not clip[3] > b32.f32(1e-4):
            return "none"
        x = b32.mul(b32.mul(b32.add(b32.div(clip[0], clip[3]), 1.0), 0.5), width)
        y = b32.mul(b32.mul(b32.add(b32.div(clip[1], clip[3]), 1.0), 0.5), height)
        screen.append("%s,%s" % (plain(x, True), plain(y, True)))
    return ("[sustained-beam-visual] phase=projection profile=%s view=%s source=%s contact=%s "
            "shipCentre=%s" % (BEAM_PROFILES[r["noContact"]], BEAM_VIEWS[r["view"]], *screen))


# --- the launch-origin run ----------------------------------------------------------------------
# Floats come as binary32 bit patterns (big-endian hex); vectors as lists of three of them.

LAUNCH_VIEWS = ["side", "front", "chase", "tactical", "distant-chase"]
# name, kind, hold frames, energy cost, damage, charge, cell
LAUNCH_CASES = [
    ("plasma-tap", "plasma", 1, 1000, 14000, 0, -1),
    ("plasma-partial", "plasma", 45, 6600, 25200, 400, -1),
    ("plasma-full", "plasma", 120, 15000, 42000, 1000, -1),
    ("rocket-cell-0", "rocket", 0, 0, 0, 0, 0),
    ("rocket-cell-1", "rocket", 0, 0, 0, 0, 1),
    ("rocket-cell-2", "rocket", 0, 0, 0, 0, 2),
]


def launch_f(r, key):
    return plain(f32_of_hex(r[key]), True)


def launch_head(phase, r):
    return "[weapon-launch-origin] phase=%s case=%s view=%s" % (
        phase, LAUNCH_CASES[r["case"]][0], LAUNCH_VIEWS[r["view"]])


@line_kind("wlo-armed")
def launch_armed_line(r):
    return "[weapon-launch-origin] armed isolatedActors=true inputOwner=scenario owner=%d " \
        "target=%d" % (r["owner"], r["target"])


@line_kind("wlo-plasma-spawn")
def launch_plasma_spawn_line(r):
    return (
        "[weapon-event] phase=authority-spawn kind=plasma owner=%d controller=human "
        "eventSequence=%d shotSequence=%d projectile=%d chargePermille=%d damageMilli=%d "
        "energyCostMilli=%d energyBeforeMilli=%d energyAfterMilli=%d cannonPitchRadians=%s "
        "position=%s velocity=%s inheritedVelocity=%s"
        % (r["owner"], r["sequence"], r["shot"], r["projectile"], r["charge"], r["damage"],
           r["cost"], r["before"], r["after"], launch_f(r, "pitch"), beam_triple(r["position"]),
           beam_triple(r["velocity"]), beam_triple(r["inherited"])))


@line_kind("wlo-rocket-spawn")
def launch_rocket_spawn_line(r):
    return (
        "[weapon-event] phase=authority-spawn kind=kinetic-rocket owner=%d controller=human "
        "eventSequence=%d transactionSequence=%d projectile=%d cell=%d spentEnergyMilli=%d "
        "target=%d position=%s velocity=%s inheritedVelocity=%s"
        % (r["owner"], r["sequence"], r["transaction"], r["projectile"], r["cell"], r["spent"],
           r["target"], beam_triple(r["position"]), beam_triple(r["velocity"]),
           beam_triple(r["inherited"])))


@line_kind("wlo-stage-error")
def launch_stage_error_line(r):
    return "[weapon-launch-origin] phase=authority-stage error=" + r["error"]


@line_kind("wlo-retire-error")
def launch_retire_error_line(r):
    return "[weapon-launch-origin] phase=rocket-retire error=" + r["error"]


@line_kind("wlo-baseline-ready")
def launch_baseline_ready_line(r):
    c = LAUNCH_CASES[r["case"]]
    return "%s kind=%s pitchRadians=%s cell=%d owner=%d expected=%s forward=%s" % (
        launch_head("baseline-ready", r), c[1], launch_f(r, "pitch"), c[6], r["owner"],
        beam_triple(r["origin"]), beam_triple(r["forward"]))


@line_kind("wlo-trigger")
def launch_trigger_line(r):
    return launch_head("trigger", r)


@line_kind("wlo-charge-window")
def launch_charge_window_line(r):
    return "%s chargePermille=1000 starved=%s position=%s" % (
        launch_head("charge-window", r), "true" if r["starved"] else "false",
        beam_triple(r["origin"]))


@line_kind("wlo-release")
def launch_release_line(r):
    c = LAUNCH_CASES[r["case"]]
    return "%s heldTicks=%d chargePermille=%d" % (launch_head("release", r), c[2], c[5])


@line_kind("wlo-launch-window")
def launch_window_line(r):
    c = LAUNCH_CASES[r["case"]]
    return (
        "%s kind=%s pitchRadians=%s cell=%d owner=%d chargePermille=%d damage=%s expected=%s "
        "projectile=%s alpha=%s scale=%s"
        % (launch_head("launch-window", r), c[1], launch_f(r, "pitch"), c[6], r["owner"],
           r["charge"], launch_f(r, "damage"), beam_triple(r["origin"]),
           beam_triple(r["projectile"]), launch_f(r, "alpha"), launch_f(r, "scale")))


@line_kind("wlo-plasma-rejected")
def launch_plasma_rejected_line(r):
    c = LAUNCH_CASES[r["case"]]
    return (
        "[weapon-launch-origin] phase=launch-rejected case=%s kind=plasma eventSequence=%d "
        "shotSequence=%d expectedShotSequence=%d chargePermille=%d expectedChargePermille=%d "
        "energyCostMilli=%d expectedEnergyCostMilli=%d damageMilli=%d expectedDamageMilli=%d "
        "actual=%s expected=%s distance=%s"
        % (c[0], r["sequence"], r["shot"], r["expectedShot"], r["charge"], c[5], r["cost"], c[3],
           r["damage"], c[4], beam_triple(r["actual"]), beam_triple(r["origin"]),
           launch_f(r, "distance")))


@line_kind("wlo-rocket-rejected")
def launch_rocket_rejected_line(r):
    c = LAUNCH_CASES[r["case"]]
    cell = r.get("cell")
    return (
        "[weapon-launch-origin] phase=launch-rejected case=%s kind=rocket eventSequence=%d "
        "cell=%s expectedCell=%d actual=%s expected=%s distance=%s"
        % (c[0], r["sequence"], "None" if cell is None else "Some(%d)" % cell, c[6],
           beam_triple(r["actual"]), beam_triple(r["origin"]), launch_f(r, "distance")))


@line_kind("wlo-reveal")
def launch_reveal_line(r):
    return "%s frame=%d alpha=%s distance=%s flashActive=%d" % (
        launch_head("reveal", r), r["frame"], launch_f(r, "alpha"), launch_f(r, "distance"),
        r["flashActive"])


@line_kind("wlo-bolt-window")
def launch_bolt_window_line(r):
    c = LAUNCH_CASES[r["case"]]
    return "%s chargePermille=%d scale=%s alpha=%s flashActive=%d" % (
        launch_head("bolt-window", r), c[5], launch_f(r, "scale"), launch_f(r, "alpha"),
        r["flashActive"])


@line_kind("wlo-impact-camera-enter")
def launch_impact_camera_enter_line(r):
    return launch_head("impact-camera-enter", r)


@line_kind("wlo-impact-baseline-ready")
def launch_impact_baseline_ready_line(r):
    return launch_head("impact-baseline-ready", r)


@line_kind("wlo-impact-window")
def launch_impact_window_line(r):
    import binary32 as b32

    c = LAUNCH_CASES[r["case"]]
    before, after = f32_of_hex(r["before"]), f32_of_hex(r["after"])
    return "%s chargePermille=%d shieldBefore=%s shieldAfter=%s shieldLoss=%s impactActive=%d" % (
        launch_head("impact-window", r), c[5], plain(before, True), plain(after, True),
        plain(b32.sub(before, after), True), r["impactActive"])


@line_kind("wlo-peak-baseline-ready")
def launch_peak_baseline_ready_line(r):
    return "[weapon-launch-origin] phase=peak-baseline-ready view=%s capacity=48" % (
        LAUNCH_VIEWS[r["view"]])


@line_kind("wlo-peak-window")
def launch_peak_window_line(r):
    return "[weapon-launch-origin] phase=peak-window view=%s capacity=48 active=%d dropped=%d" % (
        LAUNCH_VIEWS[r["view"]], r["active"], r["dropped"])


@line_kind("wlo-passed")
def launch_passed_line(r):
    return ("[weapon-launch-origin] phase=passed view=%s cases=6 peak=48 spawned=%d active=%d "
            "retired=%d dropped=%d duplicates=0"
            % (LAUNCH_VIEWS[r["view"]], r["spawned"], r["active"], r["retired"], r["dropped"]))


def main():
    requests = json.load(sys.stdin)
    out = []
    for request in requests:
        out.append(line(request) if "line" in request else debug(request))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
