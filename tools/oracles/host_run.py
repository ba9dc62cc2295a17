"""End-to-end runs of the desktop host through the real launch with the test product, on the X
server and the lavapipe device that host_display_run.py sets up.

    host_run.py SCENARIO PRODUCT PACKAGE_DIR

Every run's output is echoed (so that the validation runs' "Validation Error" pattern sees it) and
any "Validation Error" in a run's output or log fails the scenario as well. Prints each fault and
exits 1, or prints "ok".
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAULTS = []
PRODUCT = ""
PACKAGE = ""


def fault(text):
    FAULTS.append(text)


def environment(**extra):
    env = dict(os.environ)
    for key in [k for k in env if k.startswith(("DRAV_", "TESSERAN_"))]:
        del env[key]
    env["DRAV_TEST_PRODUCT_UPDATES"] = "0"
    # The low tier unless a scenario asks for another: on lavapipe the automatic tier draws HDR,
    # whose run-time compiled shaders leak allocations a leak report cannot attribute to the
    # driver once it is unloaded. The frame passes' own tests cover the HDR tiers in process.
    env["DRAV_RENDER_QUALITY"] = "low"
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def run(args, env, cwd=None, timeout=240):
    done = subprocess.run([PRODUCT, *args], cwd=cwd or PACKAGE, env=env, capture_output=True,
                          text=True, timeout=timeout)
    sys.stdout.write(done.stdout)
    sys.stdout.write(done.stderr)
    for stream in (done.stdout, done.stderr):
        if "Validation Error" in stream:
            fault("the validation layer reported an error")
    return done


def expect_in_order(text, lines, what):
    at = 0
    for line in lines:
        found = text.find(line, at)
        if found < 0:
            fault(f"{what}: missing or out of order: {line!r}")
            return
        at = found + len(line)


def expect(condition, text):
    if not condition:
        fault(text)


def transcript(path):
    entries = []
    import json
    with open(path) as lines:
        for line in lines:
            entries.append(json.loads(line))
    return entries


def hidden(**extra):
    return environment(TESSERAN_HIDE_WINDOW="1", TESSERAN_CANDIDATE="1", **extra)


def scenario_bounded(scratch):
    record = os.path.join(scratch, "transcript.jsonl")
    done = run(["--mode", "forge"], hidden(DRAV_MAX_FRAMES="120", DRAV_TEST_PRODUCT_RECORD=record,
                                            DRAV_RENDER_QUALITY="low"))
    expect(done.returncode == 0, f"exit {done.returncode}")
    bridge = ("[render-bridge] fixed-capacity entities=8192 emitters=512 lights=133 "
              "uiCommands=8192 uiTextBytes=262144 nativeAllocationsPerCapture=0\n")
    expect(done.stdout.count(bridge) == 1, f"{done.stdout.count(bridge)} render-bridge lines")
    expect_render_quality_low(line_starting(done.stdout, "[render-quality] device="))
    # The composition lists the explosion pass; the low tier builds no image-based lighting.
    explosions = "[explosion-fx] accessibility=0 eventCapacity=64\n"
    expect(done.stdout.count(explosions) == 1, f"{done.stdout.count(explosions)} explosion lines")
    ibl = line_starting(done.stdout, "[environment-ibl] ")
    expect(ibl == "[environment-ibl] technique=analytic-fallback quality=0 roughnessLevels=0 "
           "bytes=12 product=" + "0" * 64 + " fallback=policy-disabled", f"ibl line {ibl!r}")
    expect_in_order(done.stdout, [
        '[desktop-host] application="drav-host-smoke" lifecycle=bounded-v1\n',
        "[display] presentation=windowed extent=1920x1080\n",
        '[renderer-device] candidate=0 compatible=1 score=314 type=4 graphicsQueue=0 '
        'presentQueue=0 anisotropy=1 portability=0 name="llvmpipe (LLVM 15.0.6, 256 bits)"\n',
        "[present-mode] policy=hidden-candidate count=4 fifo=1 mailbox=1 immediate=1 "
        "selected=immediate value=0\n",
        "[product-application-v1] application=drav-host-smoke phase=running\n",
        "[frame-pacer] mode=absolute-deadline targetHz=60.000 intervalMs=16.667\n",
        "[frame-pacer] applicationDelta=deadline-slots source=absolute-deadline\n",
        "[swapchain] recording generation=1 extent=1920x1080 image=",
        "[runtime] maximum frame count reached frames=120\n",
        '[runtime-exit] reason=maximum-frame-count signal=0 senderPid=0 senderUid=0 '
        'senderPath="unavailable" windowClose=false applicationStatus=0 frames=120\n',
        "[explosion-fx-final] renderers=0 peakRenderers=1\n",
        "[runtime] shutdown complete\n"], "bounded run")
    entries = transcript(record)
    updates = [e for e in entries if e["entry"] == "update"]
    expect(len(updates) == 120, f"{len(updates)} updates")
    for e in updates:
        delta = e["delta"]
        # The whole frame reaches the product (a minute's stall at the most).
        expect(delta is not None and 0.0 <= delta <= 60.0, f"delta {delta}")
    expect([e["entry"] for e in entries[-2:]] == ["shutdown", "destroy"],
           f"ends with {[e['entry'] for e in entries[-2:]]}")


def vulkaninfo():
    return subprocess.run(["vulkaninfo"], capture_output=True, text=True).stdout


def fields(line):
    out = {}
    for word in line.split():
        if "=" in word:
            key, value = word.split("=", 1)
            out[key] = value
    return out


def line_starting(text, prefix):
    for line in text.splitlines():
        if line.startswith(prefix):
            return line
    return ""


def vulkan_device_name():
    for line in vulkaninfo().splitlines():
        if line.strip().startswith("deviceName"):
            return line.split("=", 1)[1].strip()
    return ""


def expect_render_quality_low(line):
    """The start-up line of a run that requested the low tier from the environment."""
    head = (f'[render-quality] device="{vulkan_device_name()}" requested=low source=environment '
            "automatic=")
    expect(line.startswith(head), f"render quality line {line!r} does not start {head!r}")
    values = fields(line)
    expect(values.get("automatic") in ("low", "balanced", "high", "ultra"),
           f"automatic {values.get('automatic')}")
    expect(values.get("framebuffer") == "1920x1080" and values.get("pixels") == "2073600",
           f"framebuffer {values.get('framebuffer')} pixels {values.get('pixels')}")
    expect(values.get("localMemoryMiB", "").isdigit(), f"localMemoryMiB {values.get('localMemoryMiB')}")
    # lavapipe is a CPU device: its low scene keeps to 640 x 360 pixels (a scale of 1/3 here)
    # on the software shading path.
    tail = (" tier=low hdr=swapchain bloom=off bloomLevels=0 bloomBytes=0 shadows=off "
            "sceneFormat=ldr features=0x00000000 fallback=0x00000000 exposure=1.00 "
            "proceduralOctaves=1 celestialQuality=0 profile=game sceneScale=0.333 "
            "sceneExtent=640x360 plume=analytic-baseline-v1 plumeQuality=0 environment=off "
            "environmentQuality=0 ibl=off iblQuality=0 material=baseline-v1 parallaxSteps=0 "
            "materialSamplers=4 materialQuality=0 postQuality=0 shading=software-v1")
    expect(line.endswith(tail), f"render quality line {line!r} does not end {tail!r}")


def scenario_visible(scratch):
    state = os.path.join(scratch, "state")
    done = run(["--mode", "forge"], environment(DRAV_MAX_FRAMES="5", XDG_STATE_HOME=state))
    expect(done.returncode == 0, f"exit {done.returncode}")
    log = open(os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")).read()
    sys.stdout.write(log)
    if "Validation Error" in log:
        fault("the validation layer reported an error in the log")
    info = vulkaninfo()
    modes = {m: f"\t\tPRESENT_MODE_{m}_KHR\n" in info for m in
             ("IMMEDIATE", "MAILBOX", "FIFO", "FIFO_RELAXED")}
    expected = ("[present-mode] policy=visible-game count=%d fifo=%d mailbox=%d immediate=%d "
                "selected=mailbox value=1" % (sum(modes.values()), modes["FIFO"],
                                              modes["MAILBOX"], modes["IMMEDIATE"]))
    present = line_starting(log, "[present-mode]")
    expect(present == expected, f"{present!r} != {expected!r}")
    expect(present == "[present-mode] policy=visible-game count=4 fifo=1 mailbox=1 immediate=1 "
           "selected=mailbox value=1", present)
    manifest = fields(line_starting(log, "[renderer-capability-manifest]"))

    def info_number(key):
        at = info.find(key + " ")
        at = info.find("=", at)
        return info[at + 1:].split()[0]
    expect(manifest.get("maxImage2D") == info_number("maxImageDimension2D"),
           f"maxImage2D {manifest.get('maxImage2D')}")
    expect(manifest.get("graphicsTimestampBits") == info_number("timestampValidBits") == "64",
           f"graphicsTimestampBits {manifest.get('graphicsTimestampBits')}")
    expect(manifest.get("depthFormat") == "126", f"depthFormat {manifest.get('depthFormat')}")
    budget = "1" if "VK_EXT_memory_budget" in info else "0"
    expect(manifest.get("memoryBudgetSupported") == budget == "0",
           f"memoryBudgetSupported {manifest.get('memoryBudgetSupported')}")


def signalled(number, scratch):
    env = hidden(DRAV_TEST_PRODUCT_RECORD=os.path.join(scratch, f"signal{number}.jsonl"))
    child = subprocess.Popen([PRODUCT, "--mode", "forge"], cwd=PACKAGE, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seen = ""
    deadline = time.monotonic() + 120
    while "phase=running\n" not in seen and time.monotonic() < deadline:
        line = child.stdout.readline()
        if not line:
            break
        seen += line
    expect("phase=running\n" in seen, f"signal {number}: no running line")
    time.sleep(0.3)
    os.kill(child.pid, number)
    rest, err = child.communicate(timeout=120)
    out = seen + rest
    sys.stdout.write(out)
    sys.stdout.write(err)
    if "Validation Error" in out + err:
        fault("the validation layer reported an error")
    expect(child.returncode == 0, f"signal {number}: exit {child.returncode}")
    expect(f"[runtime-exit] reason=signal signal={number} senderPid=0 senderUid=0 "
           'senderPath="unavailable" windowClose=false applicationStatus=0 frames=' in out,
           f"signal {number}: exit line")
    expect_in_order(out, ["[runtime-exit] reason=signal", "[runtime] shutdown complete\n"],
                    f"signal {number}")


def scenario_signals(scratch):
    signalled(signal.SIGINT, scratch)
    signalled(signal.SIGTERM, scratch)
    done = run(["--mode", "forge"], hidden(DRAV_TEST_PRODUCT_SCRIPT="initialize=signal:2"))
    expect(done.returncode == 0, f"signal in initialize: exit {done.returncode}")
    expect('[runtime-exit] reason=signal signal=2 senderPid=0 senderUid=0 senderPath="unavailable" '
           "windowClose=false applicationStatus=0 frames=0\n" in done.stdout,
           "signal in initialize: exit line")


def notice(ending, status):
    return (f"[windows-runtime-error] Dravmark host smoke {ending}\n\nDiagnostic log:\n"
            f"inherited stdout/stderr\n\nExit code: {status}\n")


def scenario_failures(scratch):
    record = os.path.join(scratch, "init.jsonl")
    done = run(["--mode", "forge"], hidden(DRAV_TEST_PRODUCT_SCRIPT="initialize=fail:7",
                                          DRAV_TEST_PRODUCT_RECORD=record))
    expect(done.returncode == 1, f"initialize: exit {done.returncode}")
    expect_in_order(done.stderr, ["[product-product-error] code=7\n",
                                  "[product-application-error] phase=start "
                                  "application=drav-host-smoke status=4\n",
                                  notice("could not start correctly.", 1)], "initialize")
    expect('[runtime-exit] reason=product-application-initialize-failure signal=0 senderPid=0 '
           'senderUid=0 senderPath="unavailable" windowClose=false applicationStatus=1 frames=0\n'
           in done.stdout, "initialize: exit line")

    record = os.path.join(scratch, "update.jsonl")
    done = run(["--mode", "forge"], hidden(DRAV_TEST_PRODUCT_SCRIPT="update@5=fail:7",
                                          DRAV_TEST_PRODUCT_RECORD=record))
    expect(done.returncode == 1, f"update: exit {done.returncode}")
    expect_in_order(done.stderr, ["[product-application-error] phase=update "
                                  "application=drav-host-smoke status=4\n",
                                  notice("encountered a runtime error and shut down safely.", 1)],
                    "update")
    expect("reason=product-application-update-failure" in done.stdout and
           "applicationStatus=1 frames=5\n" in done.stdout, "update: exit line")
    expect([e["entry"] for e in transcript(record)][-2:] == ["shutdown", "destroy"],
           "update: shutdown and destroy")

    done = run(["--mode", "forge"], hidden(DRAV_TEST_PRODUCT_SCRIPT="update@10=exit",
                                          DRAV_TEST_PRODUCT_FLAGS="0x40"))
    expect(done.returncode == 0, f"exit request: exit {done.returncode}")
    expect("[runtime-exit] reason=product-exit-request" in done.stdout and
           "frames=10\n" in done.stdout, "exit request: exit line")

    done = run(["--mode", "forge"], hidden(DRAV_TEST_PRODUCT_KIND="2"))
    expect(done.returncode == 2, f"kind 2: exit {done.returncode}")
    expect(done.stderr.startswith(
        "[desktop-host] invalid application entry or launch configuration\n"), "kind 2: line")

    for kinds in ("2,7", "2,6,6,7", "1,2,3,4,5,6,7,7"):
        done = run(["--mode", "forge"], hidden(DRAV_TEST_PRODUCT_COMPOSITION=kinds))
        expect(done.returncode == 2, f"composition {kinds}: exit {done.returncode}")
        expect(done.stderr.startswith(
            "Product application supplied an invalid render composition\n"),
            f"composition {kinds}: line")
    done = run(["--mode", "forge"], hidden(DRAV_TEST_PRODUCT_COMPOSITION="1,2,6,7",
                                          DRAV_TEST_PRODUCT_SHADOW_FRAGMENT="0",
                                          DRAV_MAX_FRAMES="3"))
    expect(done.returncode == 0, f"composition 1,2,6,7: exit {done.returncode}")

    # A package without the basic fragment shader cannot build the primary pass.
    shaders = os.path.join(scratch, "no-basic-shader")
    shutil.copytree(os.path.join(PACKAGE, "assets"), os.path.join(shaders, "assets"))
    os.remove(os.path.join(shaders, "assets", "shaders", "basic.frag.spv"))
    done = run(["--mode", "forge"], hidden(), cwd=shaders)
    expect(done.returncode == 1, f"no basic shader: exit {done.returncode}")
    expect_in_order(done.stderr, ["Failed to open file: assets/shaders/basic.frag.spv\n",
                                  "]: Failed to create the primary pass owner\n",
                                  "Failed to create the application context\n",
                                  notice("could not start correctly.", -1)], "no basic shader")

    # With HDR (the balanced tier) a package without the post fragment shader cannot build the
    # post-process pass; without the sprite fragment shader no run builds the display pass.
    for shader, quality, line in (
            ("post.frag.spv", "balanced", "]: Failed to create HDR post-processing pipeline\n"),
            ("sprite.frag.spv", "low", "]: Failed to create the display pass owner\n")):
        package = os.path.join(scratch, "no-" + shader)
        shutil.copytree(os.path.join(PACKAGE, "assets"), os.path.join(package, "assets"))
        os.remove(os.path.join(package, "assets", "shaders", shader))
        done = run(["--mode", "forge"], hidden(DRAV_RENDER_QUALITY=quality), cwd=package)
        expect(done.returncode == 1, f"no {shader}: exit {done.returncode}")
        expect_in_order(done.stderr, [f"Failed to open file: assets/shaders/{shader}\n", line,
                                      "Failed to create the application context\n",
                                      notice("could not start correctly.", -1)], f"no {shader}")

    fonts = os.path.join(scratch, "fonts-package")
    os.makedirs(os.path.join(fonts, "assets", "fonts"))
    done = run(["--mode", "forge"], hidden(), cwd=fonts)
    expect(done.returncode == 2, f"no fonts: exit {done.returncode}")
    expect(done.stderr.startswith("[ui-text] required primary UI font could not be "
                                  "initialized\n"), "no fonts: line")
    for name in ("InterVariable.ttf", "NotoSansSymbols2-Regular.ttf"):
        shutil.copy(os.path.join(PACKAGE, "assets", "fonts", name),
                    os.path.join(fonts, "assets", "fonts", name))
    done = run(["--mode", "forge"], hidden(), cwd=fonts)
    expect(done.returncode == 2, f"no fallback: exit {done.returncode}")
    expect(done.stderr.startswith("[ui-text] required packaged fallback fonts could not be "
                                  "initialized\n"), "no fallback: line")


def exported(scratch, red):
    bmp = os.path.join(scratch, f"latest-frame-{red}.bmp")
    status = os.path.join(scratch, f"capture-{red}.txt")
    done = run(["--mode", "forge", "--window-width", "320", "--window-height", "180"],
               hidden(TESSERAN_DIAGNOSTIC_RED_CLEAR="1" if red else None,
                      DRAV_RENDER_QUALITY="low",
                      TESSERAN_FRAME_EXPORT="1", DRAV_MAX_FRAMES="10",
                      TESSERAN_CAPTURE_PATH=bmp, TESSERAN_CAPTURE_STATUS_PATH=status))
    expect(done.returncode == 0, f"export: exit {done.returncode}")
    expect("[capture-publication] mode=async-bounded capacity=2 storageBytes=462080 "
           "synchronousEncodeWrites=0\n" in done.stdout, "export: publication line")
    expect(os.path.getsize(bmp) == 230454, f"export: {os.path.getsize(bmp)} bytes")
    # The clear shows in the bottom-right part; the product's UI sits top left, its cube centred.
    colour = "0,0,255,255" if red else "0,0,0,255"
    check = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__),
                                                         "bmp_check.py"),
                            bmp, "320", "180", "--bgra", colour, "--region", "240,130,80,50"],
                           capture_output=True, text=True)
    expect(check.returncode == 0, f"export {colour}: {check.stdout}{check.stderr}")
    if red:
        from PIL import Image
        expect(Image.open(bmp).convert("RGB").getpixel((300, 170)) == (255, 0, 0), "PIL red")
    text = open(status).read()
    expect(text.startswith("capture passed\n"), f"status {text!r}")
    expect(text.endswith("detail: latest frame exported from Vulkan swapchain\n"),
           f"status {text!r}")


def scenario_export(scratch):
    exported(scratch, True)
    exported(scratch, False)


def scenario_passes(scratch):
    # Every pass kind at the high tier (HDR, the bloom pyramid, shadows at 2048): 120 frames, once
    # plainly and once with the swapchain replaced at frames 30 and 90. A 640 x 360 window (a
    # ninth of the default's pixels) takes every pass; the default extent's pyramid is checked by
    # the host's display tests.
    for stress in ("0", "1"):
        done = run(["--mode", "forge", "--window-width", "640", "--window-height", "360"], hidden(DRAV_MAX_FRAMES="120", DRAV_RENDER_QUALITY="high",
                                                DRAV_SWAPCHAIN_STRESS=stress,
                                                XDG_STATE_HOME=scratch), timeout=400)
        what = f"all passes, stress {stress}"
        expect(done.returncode == 0, f"{what}: exit {done.returncode}")
        quality = line_starting(done.stdout, "[render-quality] device=")
        expect(" shadows=directional-2048 " in quality and " hdr=fp16 " in quality,
               f"{what}: {quality!r}")
        expect_in_order(done.stdout + done.stderr, [
            "[renderer] shadow submission=planned-vertex-instanced capacity=8192 stride=144 "
            "bytes=1179648 cpuPlan=vulkan-call-free\n",
            "[mesh-culling] scope=shadow enabled=1\n"], f"{what}: shadow pass")
        stresses = done.stdout.count("[swapchain] stress replacement requested generation=")
        expect(stresses == (2 if stress == "1" else 0), f"{what}: {stresses} replacements")
        expect('windowClose=false applicationStatus=0 frames=120\n' in done.stdout,
               f"{what}: did not run its 120 frames")


def scenario_fade(scratch):
    # The map-switch scenario over the test product's fading scene: the evidence sees the scene go
    # from opaque to black and back (one fade every 60 updates) and passes.
    done = run(["--mode", "forge", "--window-width", "320", "--window-height", "180"],
               hidden(DRAV_FRONTEND_SCENARIO="map-switch-v1", DRAV_TEST_PRODUCT_PRESENTATION="fade",
                      DRAV_MAX_FRAMES="100"))
    expect(done.returncode == 0, f"fade: exit {done.returncode}")
    expect("[frontend-render-fade] failed" not in done.stdout, "fade: the evidence failed")
    expect_in_order(done.stdout, [f"[frontend-render-fade] phase={phase} frame=" for phase in
                                  ("opaque", "fade-out", "black", "fade-in", "restored")] +
                    ["[frontend-render-fade] passed phases=5 frame="], "fade")
    passed = fields(line_starting(done.stdout, "[frontend-render-fade] passed"))
    expect(passed.get("frame") == passed.get("observedFrames"), f"fade: passed line {passed}")
    # Without the scenario the same run observes nothing.
    done = run(["--mode", "forge", "--window-width", "320", "--window-height", "180"],
               hidden(DRAV_TEST_PRODUCT_PRESENTATION="fade", DRAV_MAX_FRAMES="10"))
    expect(done.returncode == 0, f"fade without the scenario: exit {done.returncode}")
    expect("[frontend-render-fade]" not in done.stdout, "fade without the scenario: observed")


def projected(eye, target, point, fov_degrees, width, height):
    """Pixel of a world point under a look-at camera with y up, the host camera's conventions."""
    import math

    def sub(a, b):
        return [a[i] - b[i] for i in range(3)]

    def dot(a, b):
        return sum(a[i] * b[i] for i in range(3))

    def cross(a, b):
        return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]

    def unit(a):
        length = math.sqrt(dot(a, a))
        return [c / length for c in a]

    forward = unit(sub(target, eye))
    right = unit(cross(forward, [0.0, 1.0, 0.0]))
    up = cross(right, forward)
    relative = sub(point, eye)
    x, y, depth = dot(relative, right), dot(relative, up), dot(relative, forward)
    focal = 1.0 / math.tan(math.radians(fov_degrees) / 2.0)
    ndc_x = x * focal / (width / height) / depth
    ndc_y = y * focal / depth
    return (ndc_x * 0.5 + 0.5) * width, (0.5 - ndc_y * 0.5) * height


def effects_frame(scratch, kind):
    bmp = os.path.join(scratch, f"effects-{kind}.bmp")
    done = run(["--mode", "forge", "--window-width", "320", "--window-height", "180"],
               hidden(DRAV_TEST_PRODUCT_PRESENTATION="effects", DRAV_TEST_PRODUCT_EFFECT_KIND=kind,
                      DRAV_RENDER_QUALITY="low", TESSERAN_FRAME_EXPORT="1", DRAV_MAX_FRAMES="20",
                      TESSERAN_CAPTURE_PATH=bmp))
    expect(done.returncode == 0, f"effects kind {kind}: exit {done.returncode}")
    expect("[weapon-fx]" not in done.stderr, f"effects kind {kind}: the renderer is missing")
    expect(os.path.exists(bmp) and os.path.getsize(bmp) == 230454, f"effects kind {kind}: export")
    from PIL import Image
    return Image.open(bmp).convert("RGB")


def scenario_effects(scratch):
    # The test product's effects scene exported at 320 x 180: its kind-3 glow at the origin lights
    # the pixels around the origin's projection beyond what the same scene shows with the glow's
    # kind set to 0, while a corner keeps the clear colour.
    glowing = effects_frame(scratch, "3")
    plain = effects_frame(scratch, "0")
    if FAULTS:
        return
    # Kept beside the build's other captures for a person to look at.
    captures = os.path.join(os.path.dirname(os.path.abspath(PACKAGE)), "captures")
    os.makedirs(captures, exist_ok=True)
    variant = ".validation" if os.environ.get("VK_INSTANCE_LAYERS") else ""
    for name, picture in (("glow", glowing), ("plain", plain)):
        picture.save(os.path.join(captures, f"host-run-effects-{name}{variant}.png"))
    cx, cy = projected([0.0, 2.0, -10.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0], 60.0, 320, 180)
    cx, cy = int(round(cx)), int(round(cy))
    # A ring outside the glow's small cube, inside its quad (half size 0.585 units, about nine
    # pixels at this distance).
    ring = [(cx + dx, cy + dy) for dx in range(-7, 8) for dy in range(-7, 8)
            if 16 <= dx * dx + dy * dy <= 36]
    brighter = sum(1 for p in ring if sum(glowing.getpixel(p)) > sum(plain.getpixel(p)) + 30)
    expect(brighter >= len(ring) * 3 // 4,
           f"effects: {brighter} of {len(ring)} ring pixels around ({cx}, {cy}) are brighter")
    for corner in ((0, 0), (319, 0), (0, 179), (319, 179)):
        expect(glowing.getpixel(corner) == (0, 0, 0), f"effects: corner {corner} "
               f"{glowing.getpixel(corner)}")
PERF_KEYS = os.path.join(os.path.dirname(__file__), "..", "..", "engine", "native", "tests",
                         "host", "fixtures", "perf_line_keys.txt")
LOCAL_LIGHTING_KEYS = (
    "schema cpuSamples invalidCpuSamples cpuP50Ms cpuP95Ms cpuP99Ms cpuMaxMs uploadFrames "
    "uploadBytes uniformBytesPerFrame source selected dropped sourceBudget perCluster "
    "populatedClusters references overflow valid submitted gpuPass gpuPrimarySamples "
    "gpuPrimaryP50Ms gpuPrimaryP95Ms gpuPrimaryP99Ms").split()
PARTICLE_KEYS = (
    "schema lane valid emitterCandidates emitterVisible emitterCulled capacity active live dead "
    "submitted compactionEmitters compactionInputs compactionOutputs compactionRejects "
    "directDraws indirectDraws dispatches commandBuffers barrierCommands barrierBufferEntries "
    "canonicalBytes liveBytes indirectBytes particleDrawGpuSamples particleDrawGpuP95Ms "
    "particleDrawGpuP99Ms particleComputeGpuSamples particleComputeGpuP95Ms "
    "particleComputeGpuP99Ms").split()


def keys_of(line):
    return [word.split("=", 1)[0] for word in line.split()[1:]]


def scenario_perf(scratch):
    # The performance log of a bounded run: interval lines with every key, then the final and
    # resource reports with nothing left on the device.
    golden = open(PERF_KEYS).read().split()
    for deferred in (None, "1"):
        what = "deferred" if deferred else "immediate"
        done = run(["--mode", "forge", "--window-width", "640", "--window-height", "360"],
                   hidden(DRAV_PERF_LOG="1", DRAV_MAX_FRAMES="300",
                          DRAV_PERF_DEFER_INTERVAL_REPORTS=deferred), timeout=400)
        expect(done.returncode == 0, f"{what}: exit {done.returncode}")
        lines = done.stdout.splitlines()
        perf = [line for line in lines if line.startswith("[perf] ")]
        expect(len(perf) >= 2, f"{what}: {len(perf)} [perf] lines")
        for line in perf:
            expect(keys_of(line) == golden, f"{what}: [perf] keys {keys_of(line)}")
        lighting = [line for line in lines if line.startswith("[local-lighting-perf] ")]
        particles = [line for line in lines if line.startswith("[particle-submission] ")]
        expect(len(lighting) == len(perf) and len(particles) == len(perf),
               f"{what}: {len(lighting)} lighting and {len(particles)} particle lines")
        for line in lighting:
            expect(keys_of(line) == LOCAL_LIGHTING_KEYS, f"{what}: lighting keys {line!r}")
        for line in particles:
            expect(keys_of(line) == PARTICLE_KEYS, f"{what}: particle keys {line!r}")
        warm = [fields(line) for line in perf if fields(line)["perfWarmupComplete"] == "1"]
        expect(warm and all(int(f["frameSamples"]) > 0 for f in warm),
               f"{what}: warm intervals without frame samples")
        expect_in_order(done.stdout, [
            "[runtime-exit] reason=maximum-frame-count", "[particle-submission-final] ",
            "[perf-final] frameSamples=", "[resources-final] descriptorSets=",
            "[explosion-fx-final] renderers=0 peakRenderers=1\n",
            "[vulkan-memory-final] liveAllocations=0 liveBytes=0 ",
            "[runtime] shutdown complete\n"], what)
        final = fields(line_starting(done.stdout, "[perf-final] "))
        expect(final.get("perfIntervalReportsDeferred") == ("1" if deferred else "0"),
               f"{what}: {final.get('perfIntervalReportsDeferred')}")
        expect(final.get("perfFramesSinceStart") == "300", f"{what}: frames {final}")
        expect("[vulkan-memory-leak]" not in done.stdout, f"{what}: leak lines")
        expect("[perf-anomaly-final]" not in done.stdout, f"{what}: anomaly summary with the log")
    # Without the log: no interval lines and one summary at the end.
    done = run(["--mode", "forge", "--window-width", "640", "--window-height", "360"],
               hidden(DRAV_MAX_FRAMES="150"))
    expect(done.returncode == 0, f"no log: exit {done.returncode}")
    expect("[perf] " not in done.stdout, "no log: interval lines")
    expect(done.stdout.count("[perf-anomaly-final] schema=runtime-perf-anomaly-summary-v1 ") == 1,
           "no log: summary")


def corner_pixels(bmp, box, colour, tolerance=12):
    """Pixels of the box (left, top, right, bottom) within `tolerance` of the RGB colour."""
    from PIL import Image
    image = Image.open(bmp).convert("RGB").crop(box)
    count = 0
    for pixel in image.getdata():
        if all(abs(a - b) <= tolerance for a, b in zip(pixel, colour)):
            count += 1
    return count


class Watched:
    """A visible run whose log is read while keys are pressed. A visible run writes its output to
    its log file (XDG_STATE_HOME/Dravmark/Logs/runtime-latest.log), not to the streams."""

    def __init__(self, env, args, state):
        self.log = os.path.join(state, "Dravmark", "Logs", "runtime-latest.log")
        self.child = subprocess.Popen([PRODUCT, *args], cwd=PACKAGE, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.out = ""

    def _read(self):
        try:
            with open(self.log, errors="replace") as log:
                text = log.read()
        except OSError:
            return
        if len(text) > len(self.out):
            sys.stdout.write(text[len(self.out):])
            sys.stdout.flush()
            self.out = text

    def wait_for(self, text, seconds=120):
        deadline = time.monotonic() + seconds
        while True:
            self._read()
            if text in self.out or time.monotonic() >= deadline or self.child.poll() is not None:
                break
            time.sleep(0.05)
        self._read()
        return text in self.out

    def finish(self):
        self.child.wait(timeout=240)
        self._read()
        if "Validation Error" in self.out:
            fault("the validation layer reported an error")
        return self.child.returncode


def press(*keys, delay_ms=12):
    done = subprocess.run(["xdotool", "key", "--delay", str(delay_ms), *keys],
                          capture_output=True, text=True)
    expect(done.returncode == 0, f"xdotool key {keys}: {done.stderr}")


def copy_latest(bmp, name, scratch):
    """A copy of the latest exported frame taken after the next export."""
    start = os.path.getmtime(bmp) if os.path.exists(bmp) else 0
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(bmp) and os.path.getmtime(bmp) > start:
            break
        time.sleep(0.05)
    time.sleep(0.3)
    target = os.path.join(scratch, name)
    shutil.copy(bmp, target)
    return target


def scenario_keys(scratch):
    # A visible run with the panel on: F7 hides it, F12 saves a screenshot and shows its card.
    bmp = os.path.join(scratch, "latest-frame.bmp")
    state = os.path.join(scratch, "state")
    width, height = 640, 360
    # Forge mode hides the statistics unless the variable says otherwise.
    run_env = environment(DRAV_SHOW_PERFORMANCE_PANEL="1", DRAV_HIDE_STATS="0",
                          DRAV_MAX_FRAMES="100000",
                          TESSERAN_FRAME_EXPORT="1", TESSERAN_CAPTURE_PATH=bmp,
                          XDG_STATE_HOME=state)
    watched = Watched(run_env, ["--mode", "forge", "--window-width", str(width),
                                "--window-height", str(height)], state)
    try:
        expect(watched.wait_for("[performance-panel] visible=true input=startup\n"),
               "keys: startup panel line")
        expect(watched.wait_for("phase=running\n"), "keys: no running line")
        time.sleep(2.0)
        corner = (width - 300, 0, width, 200)
        shown = copy_latest(bmp, "panel-shown.bmp", scratch)
        panel = corner_pixels(shown, corner, (0x07, 0x13, 0x1F))
        expect(panel >= 2000, f"keys: {panel} panel pixels with the panel shown")
        press("F7")
        expect(watched.wait_for("[performance-panel] visible=false input=f7\n", 30),
               "keys: F7 line")
        time.sleep(0.5)
        hidden_frame = copy_latest(bmp, "panel-hidden.bmp", scratch)
        left = corner_pixels(hidden_frame, corner, (0x07, 0x13, 0x1F))
        expect(left < 200, f"keys: {left} panel pixels with the panel hidden")
        press("F12")
        expect(watched.wait_for('" feedback=thumbnail-card\n', 60), "keys: confirmed line")
        card_frame = copy_latest(bmp, "card.bmp", scratch)
        card_box = (0, 0, 460, 160)
        outline = corner_pixels(card_frame, card_box, (0x5D, 0xE4, 0xC7), 24)
        before = corner_pixels(hidden_frame, card_box, (0x5D, 0xE4, 0xC7), 24)
        fill = corner_pixels(card_frame, card_box, (0x07, 0x13, 0x1F))
        expect(outline >= 150 and before < 20, f"keys: {outline} card outline pixels, {before} "
               "before the screenshot")
        expect(fill >= 2000, f"keys: {fill} card pixels")
        # A new press after the confirmation saves the next file.
        press("F12")
        expect(watched.wait_for("-002.bmp\" feedback=thumbnail-card\n", 60),
               "keys: second screenshot")
    finally:
        watched.child.send_signal(signal.SIGINT)
        status = watched.finish()
    expect(status == 0, f"keys: exit {status}")
    out = watched.out
    # The worker prints its saved line after the rename that the confirmation observes, so the
    # two lines of one screenshot may come in either order.
    expect_in_order(out, ["[gameplay-screenshot] requested input=f12 path=\"",
                          "[gameplay-screenshot] saved path=\""], "keys: requested, saved")
    expect_in_order(out, ["[gameplay-screenshot] requested input=f12 path=\"",
                          "[gameplay-screenshot] confirmed path=\""], "keys: requested, confirmed")
    expect("[gameplay-screenshot] failed" not in out, "keys: a screenshot failed")
    saved = line_starting(out, "[gameplay-screenshot] saved path=")
    path = saved.split('"')[1] if saved.count('"') >= 2 else ""
    folder = os.path.join(os.environ.get("HOME", ""), "Pictures")
    expect(path.startswith(folder + "/"), f"keys: screenshot path {path!r}")
    name = os.path.basename(path)
    import re
    expect(re.fullmatch(r"[^/]+-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-001\.bmp", name) is not None,
           f"keys: file name {name!r}")
    if os.path.exists(path):
        check = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__),
                                                             "bmp_check.py"),
                                path, str(width), str(height), "--dump"],
                               capture_output=True, text=True)
        expect(check.returncode == 0, f"keys: bmp_check {check.stderr}")
    else:
        fault(f"keys: {path!r} was not written")
    keep = os.environ.get("DRAV_HOST_RUN_KEEP")
    if keep:
        for frame in (shown, hidden_frame, card_frame):
            shutil.copy(frame, keep)


def main():
    global PRODUCT, PACKAGE
    name, PRODUCT, PACKAGE = sys.argv[1], sys.argv[2], sys.argv[3]
    scratch = tempfile.mkdtemp(prefix="drav-host-run-")
    try:
        globals()["scenario_" + name](scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if FAULTS:
        print("\n".join("FAULT: " + f for f in FAULTS))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
