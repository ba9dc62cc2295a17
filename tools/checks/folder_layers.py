#!/usr/bin/python3
"""The native host's folders under engine/native/src include one another only downward. The
renderer is a stack: gpu/ (device, memory, buffers, images, textures, swapchain, transitions) below
renderer/ (the passes with their pipelines, the frame context, the renderer context) below scene/
(the CPU side of the scene: the camera's controls, the local lights, the culling, the submission
plans, the UI compositor) below presentation/ (what the product publishes, turned into a scene)
below host/ (the host runs); residency/ (the residency device service over the renderer's device
services, which only the host runs use) sits beside presentation/. Every other folder (model/,
image/, terrain/, text/, audio/, launch/, ...) is a data or service folder below the stack: it
includes no folder of the stack. A folder of the stack includes its own layer, the layers below it
and the data folders. Vulkan (its header, its Vk types, VK_ constants and vk functions) appears
only in gpu/ and renderer/; everything above them holds the renderer's handles and plain records.

    folder_layers.py [--graph] root

The checker first runs over its own table of small trees, each seeded with a violation or clean,
then over the repository at `root`. The files of PENDING still break a rule, each for the reason
given beside it: they are listed, not failed, and an entry whose file keeps every rule fails
until it is removed. With --graph it prints the folder graph (the count of
#include lines from each folder into each other folder) and the files naming Vulkan per folder,
and fails on nothing."""
import argparse
import re
import sys
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import seeded_trees  # noqa: E402

SOURCE_ROOT = Path("engine/native/src")
STACK = ["gpu", "renderer", "scene", "presentation", "host"]
# Folders of the stack's height that are not layers of their own: each shares the named layer.
BESIDE = {"residency": "presentation"}
VULKAN_FOLDERS = {"gpu", "renderer"}
SUFFIXES = {".cpp", ".cc", ".h", ".hpp", ".inl", ".inc"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
VULKAN = re.compile(r"\bVk[A-Z]\w*|\bVK_[A-Z0-9_]+|\bvk[A-Z]\w*\s*\(|\bPFN_vk\w+")
VULKAN_HEADER = re.compile(r"^vulkan/")
COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                                re.S)


def layer(folder: str) -> int:
    """0 for a data or service folder, 1 (gpu) to 5 (host) for the stack."""
    folder = BESIDE.get(folder, folder)
    return STACK.index(folder) + 1 if folder in STACK else 0


def sources(src: Path):
    for path in sorted(src.rglob("*")):
        if path.is_file() and path.suffix in SUFFIXES and len(path.relative_to(src).parts) > 1:
            yield path


def included_folder(src: Path, path: Path, target: str) -> str | None:
    """The engine/native/src folder a quoted include names, or None for any other header."""
    for base in (path.parent, src):
        candidate = (base / target).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(src.resolve()).parts[0]
            except ValueError:
                return None
    return None


def code_of(text: str) -> str:
    """The text without comments and literals, the preprocessor lines other than includes kept."""
    return COMMENT_OR_LITERAL.sub(" ", text)


def scan(root: Path):
    """(edges, vulkan): include counts between folders and, per folder, the files naming Vulkan
    with their first line that does."""
    src = root / SOURCE_ROOT
    edges = Counter()
    vulkan = {}
    for path in sources(src):
        relative = path.relative_to(src)
        folder = relative.parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            if match.group(1) == "<" and VULKAN_HEADER.match(match.group(2)):
                vulkan.setdefault(folder, {}).setdefault(str(relative), number)
                continue
            if match.group(1) != '"':
                continue
            target = included_folder(src, path, match.group(2))
            if target is not None and target != folder:
                edges[(folder, target)] += 1
                edges[(folder, target, str(relative), number)] += 1
        for number, line in enumerate(code_of(text).splitlines(), 1):
            if not line.lstrip().startswith("#") and VULKAN.search(line):
                vulkan.setdefault(folder, {}).setdefault(str(relative), number)
                break
    return edges, vulkan


def violations(root: Path) -> list[str]:
    edges, vulkan = scan(root)
    found = []
    for key in sorted(k for k in edges if len(k) == 4):
        folder, target, relative, number = key
        if layer(target) > layer(folder) or (layer(folder) == 0 and layer(target) > 0):
            where = "a data folder" if layer(folder) == 0 else f"layer {layer(folder)}"
            found.append(f"{SOURCE_ROOT / relative}:{number}: {folder}/ ({where}) includes "
                         f"{target}/ (layer {layer(target)}), above it")
    for folder in sorted(vulkan):
        if folder in VULKAN_FOLDERS:
            continue
        for relative, number in sorted(vulkan[folder].items()):
            found.append(f"{SOURCE_ROOT / relative}:{number}: Vulkan outside gpu/ and renderer/")
    return found


def graph(root: Path) -> str:
    edges, vulkan = scan(root)
    lines = []
    folders = sorted({k[0] for k in edges if len(k) == 2},
                     key=lambda f: (-layer(f), f))
    for folder in folders:
        targets = sorted(((t, n) for (f, t, *rest), n in edges.items()
                          if not rest and f == folder), key=lambda x: (-layer(x[0]), x[0]))
        lines.append(f"{folder} -> " + ", ".join(f"{t} {n}" for t, n in targets))
    lines.append("files naming Vulkan: " + ", ".join(
        f"{f} {len(files)}" for f, files in sorted(vulkan.items(), key=lambda x: -len(x[1]))))
    return "\n".join(lines)


# The files that still break a rule, and why; the list only shrinks.
PENDING: dict[str, str] = {}


def repository_failures(root: Path, pending=None, quiet=False) -> list[str]:
    """The violations outside PENDING, and the PENDING entries that no longer break a rule; the
    pending violations are printed as notes."""
    pending = PENDING if pending is None else pending
    found = violations(root)
    failures = []
    seen = set()
    for line in found:
        relative = line.split(":", 1)[0].removeprefix(f"{SOURCE_ROOT}/")
        if relative in pending:
            seen.add(relative)
            if not quiet:
                print(f"pending ({pending[relative]}): {line}")
        else:
            failures.append(line)
    for relative in sorted(set(pending) - seen):
        failures.append(f"{SOURCE_ROOT / relative}: keeps every rule now; remove it from PENDING")
    return failures


SRC = SOURCE_ROOT
CLEAN = {
    SRC / "gpu/device.h": "#pragma once\n#include <vulkan/vulkan.h>\n"
                          "struct Device { VkDevice d; };\n",
    SRC / "gpu/device.cpp": '#include "device.h"\n#include "image/image_data.h"\n',
    SRC / "renderer/pass.h": '#include "gpu/device.h"\nvoid record(VkCommandBuffer cb);\n',
    SRC / "scene/camera.h": '#include "renderer/pass.h"\n// VkDevice in a comment is fine.\n'
                            'const char* k = "VK_SUCCESS";\n',
    SRC / "presentation/staging.cpp": '#include "../scene/camera.h"\n#include "model/gltf.h"\n',
    SRC / "host/run.cpp": '#include "presentation/../scene/camera.h"\n#include "drav_core/x.h"\n'
                          "int kVkLost = -4;\n",
    SRC / "image/image_data.h": "#pragma once\n",
    SRC / "model/gltf.h": '#include "image/image_data.h"\n',
}

# (case, files of the tree, whether a violation must be found)
CASES = [
    ("clean tree", {}, False),
    ("gpu including the renderer", {SRC / "gpu/textures.cpp": '#include "renderer/pass.h"\n'},
     True),
    ("the renderer including the scene by a relative path",
     {SRC / "renderer/entity/e.cpp": '#include "../../scene/camera.h"\n'}, True),
    ("a same-folder include of a file in the folder above",
     {SRC / "renderer/a.cpp": '#include "camera.h"\n', SRC / "renderer/camera.h": "\n"}, False),
    ("the scene including the presentation",
     {SRC / "scene/s.h": '#include "presentation/staging.cpp"\n'}, True),
    ("the presentation including the host",
     {SRC / "presentation/p.cpp": '#include "host/run.cpp"\n'}, True),
    ("a data folder including the renderer", {SRC / "model/m.cpp": '#include "renderer/pass.h"\n'},
     True),
    ("a data folder including gpu", {SRC / "text/t.cpp": '  #  include "gpu/device.h"\n'},
     True),
    ("the residency service reading the renderer",
     {SRC / "residency/r.cpp": '#include "gpu/device.h"\n#include "renderer/pass.h"\n'}, False),
    ("the residency service including the host",
     {SRC / "residency/r.cpp": '#include "host/run.cpp"\n'}, True),
    ("a Vk type in the residency service", {SRC / "residency/r.h": "VkDescriptorSet s;\n"}, True),
    ("the host including every layer",
     {SRC / "host/all.cpp": '#include "gpu/device.h"\n#include "renderer/pass.h"\n'
                            '#include "model/gltf.h"\n'}, False),
    ("an include that names no source folder", {SRC / "model/n.cpp": '#include "renderer_x.h"\n'},
     False),
    ("a Vk type in the scene", {SRC / "scene/l.h": "struct L { VkBuffer b; };\n"}, True),
    ("a Vulkan header in the host", {SRC / "host/h.cpp": "#include <vulkan/vulkan_core.h>\n"},
     True),
    ("a VK_ constant in the presentation",
     {SRC / "presentation/q.cpp": "int f = VK_NULL_HANDLE;\n"}, True),
    ("a vk call in a data folder", {SRC / "model/v.cpp": "void f() { vkDeviceWaitIdle(d); }\n"},
     True),
    ("a Vk type in a nested renderer folder",
     {SRC / "renderer/pipelines/basic/b.h": "VkPipeline p;\n"}, False),
    ("Vulkan names in comments and literals of the host",
     {SRC / "host/c.cpp": '/* VkImage\n vkCmdDraw( */\nconst char* s = "vkQueueSubmit(";\n'},
     False),
]


# (case, files of the tree, whether a failure must be found) with PENDING_CASE as the list.
PENDING_CASE = {"host/frame.cpp": "a reason"}
PENDING_CASES = [
    ("a pending file that still breaks a rule", {SRC / "host/frame.cpp": "VkFence f;\n"}, False),
    ("a pending file that keeps every rule", {SRC / "host/frame.cpp": "int f;\n"}, True),
    ("a violation beside the pending one",
     {SRC / "host/frame.cpp": "VkFence f;\n", SRC / "host/other.cpp": "VkFence g;\n"}, True),
]


def self_test() -> list[str]:
    return seeded_trees.self_test(CASES, CLEAN, violations) + seeded_trees.self_test(
        PENDING_CASES, CLEAN, lambda root: repository_failures(root, PENDING_CASE, quiet=True))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--graph", action="store_true")
    parser.add_argument("root")
    args = parser.parse_args()
    if args.graph:
        print(graph(Path(args.root)))
        return 0
    failures = self_test()
    failures += repository_failures(Path(args.root))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
