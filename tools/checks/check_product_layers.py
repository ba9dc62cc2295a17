"""Layers the game keeps one way. The hosted server sits below the game product: no file under
game/products/drav-server includes a drav_game_product/ header, and the server's CMake files
neither link nor name anything defined under game/products/drav-game-product (the product links the
server, so either would close a loop). The game product sits below its scenario hooks: it sees
only the hook interface, so no file under game/products/drav-game-product includes a
drav_scenario_hooks/ header, and its CMake files neither link nor name anything defined under
game/scenarios/hooks. No game product library carries scenario code either: no file under
game/products outside its tests includes a drav_scenarios/ or drav_scenario_hooks/ header, and no
product library or executable links a target defined under game/scenarios (a product's own tests
may use the scenario kit's machines as oracles). The world presentation sees a hosted match only
through the hosted world's view the match session publishes: no file of it (its headers, its
sources and its tests under game/products/drav-game-product) includes a drav_server/ header. The
checker first runs over its own table of small trees, each seeded with a
violation or clean, then over the repository given as the argument."""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import seeded_trees  # noqa: E402

SERVER = Path("game/products/drav-server")
PRODUCT = Path("game/products/drav-game-product")
HOOKS = Path("game/scenarios/hooks")
PRODUCTS = Path("game/products")
SCENARIOS = Path("game/scenarios")

WORLD_PRESENTATION = [PRODUCT / "include/drav_game_product/world_presentation",
                      PRODUCT / "src/world_presentation", PRODUCT / "tests/world_presentation"]

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".inc", ".cc"}


def include_of(prefix: str):
    return re.compile(r'^\s*#\s*include\s*[<"](' + prefix + r'/[^>"]*)[>"]')


# (the lower layer, the include prefix of the upper one, the upper layer, its folder's name or
# None where naming it is allowed, whether the lower layer's tests are exempt)
LAYERS = [(SERVER, include_of("drav_game_product"), PRODUCT, "drav-game-product", False),
          (PRODUCT, include_of("drav_scenario_hooks"), HOOKS, "scenarios/hooks", False),
          (PRODUCTS, include_of("drav_scenario(?:s|_hooks)"), SCENARIOS, None, True)] + [
              (folder, include_of("drav_server"), SERVER, None, False)
              for folder in WORLD_PRESENTATION]
DEFINING = {"add_library", "add_executable", "add_custom_target", "drav_add_library",
            "drav_add_executable", "drav_add_test", "drav_add_benchmark", "drav_add_fuzz_target"}
KEYWORD = re.compile(r"^[A-Z][A-Z_]*$")
LINK_KEYWORDS = {"DEPENDS", "PRIVATE_DEPENDS"}
SCOPES = {"PUBLIC", "PRIVATE", "INTERFACE"}


def cmake_files(folder: Path) -> list[Path]:
    return sorted(p for p in folder.rglob("*")
                  if p.is_file() and (p.name == "CMakeLists.txt" or p.suffix == ".cmake"))


def strip_comments(text: str) -> str:
    lines = []
    for line in text.splitlines():
        quoted = False
        for at, char in enumerate(line):
            if char == '"' and (at == 0 or line[at - 1] != "\\"):
                quoted = not quoted
            elif char == "#" and not quoted:
                line = line[:at]
                break
        lines.append(line)
    return "\n".join(lines)


def commands(text: str):
    """(name, arguments) of each command call, the arguments unquoted."""
    text = strip_comments(text)
    for match in re.finditer(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(", text):
        depth, at = 1, match.end()
        while at < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        body = text[match.end():at - 1]
        yield match.group(1).lower(), [a.strip('"') for a in re.findall(r'"[^"]*"|[^\s()]+', body)]


def defined_targets(folder: Path) -> set[str]:
    names = set()
    for path in cmake_files(folder):
        for name, args in commands(path.read_text(encoding="utf-8")):
            if name in DEFINING and args:
                names.add(args[0])
    return names


def linked_names(args_of: str, args: list[str]) -> list[str]:
    if args_of in ("target_link_libraries", "add_dependencies"):
        return [a for a in args[1:] if a not in SCOPES]
    if args_of in DEFINING:
        names, linking = [], False
        for arg in args[1:]:
            if KEYWORD.match(arg):
                linking = arg in LINK_KEYWORDS
            elif linking:
                names.append(arg)
        return names
    return []


def test_targets(folder: Path) -> set[str]:
    return {args[0] for path in cmake_files(folder)
            for name, args in commands(path.read_text(encoding="utf-8"))
            if name == "drav_add_test" and args}


def layer_violations(root: Path, lower: Path, include: re.Pattern, upper: Path,
                     upper_name: str | None, tests_exempt: bool) -> list[str]:
    found = []
    exempt = test_targets(root / lower) if tests_exempt else set()
    for path in sorted(p for p in (root / lower).rglob("*") if p.suffix in SOURCE_SUFFIXES):
        if tests_exempt and "tests" in path.relative_to(root / lower).parts:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            included = include.match(line)
            if included:
                found.append(f"{path.relative_to(root)}:{number}: includes {included.group(1)}")
    upper_targets = defined_targets(root / upper)
    for path in cmake_files(root / lower):
        for name, args in commands(path.read_text(encoding="utf-8")):
            if args and args[0] in exempt:
                continue
            for linked in linked_names(name, args):
                if linked in upper_targets:
                    found.append(f"{path.relative_to(root)}: {name}() links {linked}, a target of "
                                 f"{upper}")
            for arg in args:
                if upper_name is not None and upper_name in arg:
                    found.append(f"{path.relative_to(root)}: {name}() names {arg}")
    return found


def violations(root: Path) -> list[str]:
    found = []
    for lower, include, upper, upper_name, tests_exempt in LAYERS:
        found += layer_violations(root, lower, include, upper, upper_name, tests_exempt)
    return found


PRODUCT_CMAKE = """add_library(drav_game_kit STATIC src/kit.cpp)
drav_add_library(drav_game_product SOURCES src/app.cpp DEPENDS drav_server)
drav_add_test(drav_game_product_tests SOURCES tests/a_test.cpp DEPENDS drav_game_product
    LABELS unit)
"""
SERVER_CMAKE = """# drav_server: the match server; it does not link drav_game_kit.
drav_add_library(drav_server SOURCES src/server.cpp DEPENDS drav_protocol drav_session)
drav_add_test(drav_server_tests SOURCES tests/server_test.cpp DEPENDS drav_server
    drav_game_product_extra LABELS unit)
"""
HOOKS_CMAKE = """drav_add_library(drav_scenario_hooks SOURCES src/registry.cpp
    DEPENDS drav_game_product)
"""
KIT_CMAKE = """drav_add_library(drav_scenarios SOURCES src/lobby.cpp DEPENDS drav_runtime)
"""
CLEAN_SOURCE = ('#include "drav_server/server.h"\n#include "drav_core/text.h"\n'
                '// Lines as drav_game_product/text.h and drav_scenarios/text.h once wrote them.\n')

# (case, files of the tree, whether a violation must be found)
CASES = [
    ("clean tree", {}, False),
    ("quoted include in a source", {SERVER / "src/a.cpp": '#include "drav_game_product/text.h"\n'},
     True),
    ("angled include in a nested header",
     {SERVER / "include/drav_server/rendered/a.h": "#include <drav_game_product/acceptance.h>\n"},
     True),
    ("include with spaces after the hash",
     {SERVER / "tests/a_test.cpp": '  #  include "drav_game_product/game_application.h"\n'}, True),
    ("the product including the server", {PRODUCT / "src/b.cpp": '#include "drav_server/a.h"\n'},
     False),
    ("server DEPENDS on a product library",
     {SERVER / "CMakeLists.txt": SERVER_CMAKE.replace("drav_session", "drav_game_kit")}, True),
    ("server PRIVATE_DEPENDS on a product library",
     {SERVER / "CMakeLists.txt": SERVER_CMAKE.replace(
         "DEPENDS drav_protocol drav_session",
         "DEPENDS drav_protocol PRIVATE_DEPENDS drav_game_kit")}, True),
    ("target_link_libraries of the server to the product",
     {SERVER / "CMakeLists.txt": SERVER_CMAKE +
      "target_link_libraries(drav_server PRIVATE drav_game_product)\n"}, True),
    ("a server test linking a product test target",
     {SERVER / "tests/more.cmake":
      "target_link_libraries(drav_server_tests PRIVATE\n    drav_game_product_tests)\n"}, True),
    ("a server test naming the product's folder",
     {SERVER / "CMakeLists.txt": SERVER_CMAKE +
      'target_include_directories(drav_server_tests PRIVATE\n'
      '    "${CMAKE_SOURCE_DIR}/game/products/drav-game-product/tests")\n'}, True),
    ("a linked name the product defines only as a prefix",
     {SERVER / "CMakeLists.txt": SERVER_CMAKE.replace("drav_game_product_extra",
                                                      "drav_game_kit_v2")}, False),
    ("the hooks including the product",
     {HOOKS / "src/hook.cpp": '#include "drav_game_product/scenario_hook.h"\n'}, False),
    ("the product including a hook header",
     {PRODUCT / "src/app.cpp": '#include "drav_scenario_hooks/registry.h"\n'}, True),
    ("a product header including a hook header",
     {PRODUCT / "include/drav_game_product/a.h": "#include <drav_scenario_hooks/rocket.h>\n"},
     True),
    ("the product linking the hooks",
     {PRODUCT / "CMakeLists.txt": PRODUCT_CMAKE +
      "target_link_libraries(drav_game_product PRIVATE drav_scenario_hooks)\n"}, True),
    ("a product test naming the hooks' folder",
     {PRODUCT / "CMakeLists.txt": PRODUCT_CMAKE +
      'target_include_directories(drav_game_product_tests PRIVATE\n'
      '    "${CMAKE_SOURCE_DIR}/game/scenarios/hooks/tests")\n'}, True),
    ("the runtime including a scenario kit header",
     {PRODUCTS / "drav-runtime/src/a.cpp": '#include "drav_scenarios/lobby.h"\n'}, True),
    ("a product header including a scenario kit header",
     {PRODUCT / "include/drav_game_product/a.h": '#include "drav_scenarios/combat_feel.h"\n'},
     True),
    ("a product test using a scenario kit machine as its oracle",
     {PRODUCT / "tests/camera_test.cpp": '#include "drav_scenarios/underpass_camera.h"\n'}, False),
    ("a product library linking the scenario kit",
     {PRODUCT / "CMakeLists.txt": PRODUCT_CMAKE.replace("DEPENDS drav_server",
                                                        "DEPENDS drav_server drav_scenarios")},
     True),
    ("the server linking the scenario kit privately",
     {SERVER / "CMakeLists.txt": SERVER_CMAKE +
      "target_link_libraries(drav_server PRIVATE drav_scenarios)\n"}, True),
    ("a product test linking the scenario kit",
     {PRODUCT / "CMakeLists.txt": PRODUCT_CMAKE.replace(
         "DEPENDS drav_game_product\n", "DEPENDS drav_game_product drav_scenarios\n")}, False),
    ("a world presentation source including the server",
     {PRODUCT / "src/world_presentation/update.cpp": '#include "drav_server/rendered/authority.h"\n'},
     True),
    ("a world presentation header including a server header",
     {PRODUCT / "include/drav_game_product/world_presentation/a.h":
      "#include <drav_server/rendered/error.h>\n"}, True),
    ("a world presentation test including the server",
     {PRODUCT / "tests/world_presentation/a_test.cpp": '#include "drav_server/a.h"\n'}, True),
    ("the match session publishing the hosted world from the server",
     {PRODUCT / "src/hosted_world_publication.cpp": '#include "drav_server/rendered/authority.h"\n'},
     False),
    ("a product test target linking the scenario kit afterwards",
     {PRODUCT / "CMakeLists.txt": PRODUCT_CMAKE +
      "target_link_libraries(drav_game_product_tests PRIVATE drav_scenarios)\n"}, False),
]


def self_test() -> list[str]:
    base = {PRODUCT / "CMakeLists.txt": PRODUCT_CMAKE, SERVER / "CMakeLists.txt": SERVER_CMAKE,
            SERVER / "src/server.cpp": CLEAN_SOURCE, HOOKS / "CMakeLists.txt": HOOKS_CMAKE,
            SCENARIOS / "CMakeLists.txt": KIT_CMAKE}
    return seeded_trees.self_test(CASES, base, violations)


def main() -> int:
    failures = self_test()
    failures += violations(Path(sys.argv[1]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
