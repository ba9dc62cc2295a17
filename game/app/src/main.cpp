// The dravmark executable. Until the desktop launch exists it answers the command line only.

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Each line is printed with the program path in place of its one %s, if it has one.
// clang-format off
constexpr const char* kUsageLines[] = {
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
// clang-format on

void print_usage(const char* program) {
    for (const char* line : kUsageLines) {
        std::string_view text(line);
        auto at = text.find("%s");
        if (at == std::string_view::npos) {
            std::printf("%s\n", line);
        } else {
            std::printf("%.*s%s%s\n", static_cast<int>(at), line, program, line + at + 2);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "dravmark";
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_usage(program);
        return 0;
    }
    std::fprintf(stderr, "Unknown option: %s\n", argv[1]);
    print_usage(program);
    return 2;
}
