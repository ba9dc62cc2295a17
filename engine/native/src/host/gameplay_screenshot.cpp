/*
 * Carries a screenshot from key press to on-screen confirmation. A press edge leads to a path: the
 * folder is created if missing, then the name is composed from stem, time stamp and sequence
 * number, and the sequence moves on. Once the file is found on disk, confirming it stores its bare
 * name and an end time in the card. The append function then adds the card's draw commands and
 * text to a frame until that time has passed. Both state structs must be initialized before use.
 */
#include "gameplay_screenshot.h"

#include "renderer/render_bridge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace drav_native {

namespace {

constexpr std::size_t kLongestDirectoryPath = 4095;

// The cast matters where char is signed: UTF-8 bytes from 128 up would be negative there and count
// as below 32.
bool has_control_byte(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

// Separators and the colon are refused so that the stem stays one file name inside the folder.
bool stem_is_valid(const char* stem) {
    return stem != nullptr && stem[0] != '\0' && !has_control_byte(stem) &&
           std::strpbrk(stem, "/\\:") == nullptr;
}

bool is_directory(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes sure `path` names a directory, creating it when missing.
bool ensure_one(const char* path) {
    if (is_directory(path)) return true;
    if (::mkdir(path, 0755) == 0) return true;
    // Another process may create the directory between the first test and mkdir. The second test
    // tells that case from an ordinary file of the same name, which also gives EEXIST.
    return errno == EEXIST && is_directory(path);
}

}  // namespace

void gameplayScreenshotInitialize(GameplayScreenshotState* state) {
    if (state == nullptr) return;
    state->latch = false;
    state->sequence = 1;
}

// True once per press: the inputs true, true, false, true return true, false, false, true. It must
// also see the released frames, or the latch never opens again.
bool gameplayScreenshotObserveKey(GameplayScreenshotState* state, bool pressed) {
    if (state == nullptr) return false;
    const bool edge = pressed && !state->latch;
    state->latch = pressed;
    return edge;
}

// Linux names split at "/" only: a backslash is an ordinary byte and there is no drive letter.
bool ensureDirectoryHierarchy(const char* path) {
    if (path == nullptr || path[0] == '\0' || has_control_byte(path)) return false;
    const std::size_t length = std::strlen(path);
    if (length > kLongestDirectoryPath) return false;
    char copy[kLongestDirectoryPath + 1];
    std::memcpy(copy, path, length + 1);
    // Starts at 1 so that the root slash of an absolute path is not cut down to an empty name.
    // "/a/b" ensures "/a" in the loop and "/a/b" after it.
    for (std::size_t i = 1; i < length; ++i) {
        if (copy[i] != '/') continue;
        copy[i] = '\0';
        const bool ok = ensure_one(copy);
        // The slash goes back before the result is looked at, because the next, longer prefix
        // needs it.
        copy[i] = '/';
        if (!ok) return false;
    }
    return ensure_one(copy);
}

bool gameplayScreenshotComposePath(char* out, std::size_t capacity, const char* folder,
                                   const char* stem, const char* stamp, std::uint32_t sequence) {
    // Sequence 0 is refused, which is why the counter starts at 1 and wraps to 1. The stamp must
    // have exactly 19 characters, and the loop below admits digits, "-" and "_" only.
    if (out == nullptr || capacity == 0 || folder == nullptr || folder[0] == '\0' ||
        has_control_byte(folder) || !stem_is_valid(stem) || stamp == nullptr ||
        std::strlen(stamp) != 19 || sequence == 0)
        return false;
    for (const char* p = stamp; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '_')) return false;
    const char last = folder[std::strlen(folder) - 1];
    const int n =
        last == '/' || last == '\\'
            ? std::snprintf(out, capacity, "%s%s-%s-%03u.bmp", folder, stem, stamp, sequence)
            : std::snprintf(out, capacity, "%s/%s-%s-%03u.bmp", folder, stem, stamp, sequence);
    // snprintf returns the length it wanted to write, so a value of capacity or more means a cut
    // path. A 5-byte folder without a slash, a 4-byte stem and sequence 7 need 5+1+4+1+19+1+3+4 =
    // 38 characters, hence a capacity of at least 39.
    return n > 0 && static_cast<std::size_t>(n) < capacity;
}

bool gameplay_screenshot_format_stamp(char (&out)[32]) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return false;
    return std::strftime(out, sizeof out, "%Y-%m-%d_%H-%M-%S", &local) == 19;
}

bool gameplay_screenshot_prepare_path_with_stamp(GameplayScreenshotState* state, const char* folder,
                                                 const char* stem, const char* stamp, char* out,
                                                 std::size_t capacity) {
    if (state == nullptr || out == nullptr || capacity == 0 || !stem_is_valid(stem)) return false;
    if (!ensureDirectoryHierarchy(folder)) return false;
    if (stamp == nullptr || std::strlen(stamp) != 19) return false;
    if (!gameplayScreenshotComposePath(out, capacity, folder, stem, stamp, state->sequence))
        return false;
    // Moves on only after a path was composed, so a failed attempt uses up no number.
    state->sequence = state->sequence == 0xFFFFFFFFU ? 1 : state->sequence + 1;
    return true;
}

bool gameplayScreenshotPreparePath(GameplayScreenshotState* state, const char* folder,
                                   const char* stem, char* out, std::size_t capacity) {
    // Arguments are checked before the folder is touched, so a bad stem or buffer creates no
    // directory. The sequence number keeps two screenshots of the same second apart.
    if (state == nullptr || out == nullptr || capacity == 0 || !stem_is_valid(stem)) return false;
    if (!ensureDirectoryHierarchy(folder)) return false;
    char stamp[32] = {};
    if (!gameplay_screenshot_format_stamp(stamp)) return false;
    return gameplay_screenshot_prepare_path_with_stamp(state, folder, stem, stamp, out, capacity);
}

bool gameplayScreenshotFileIsPublished(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    struct stat info {};
    // Needs a regular file of at least 54 bytes, so an empty or barely begun file does not count
    // as published.
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 53;
}

void gameplayScreenshotFeedbackInitialize(GameplayScreenshotFeedback* card) {
    if (card == nullptr) return;
    *card = GameplayScreenshotFeedback{};
    card->confirmations = 1;
}

bool gameplayScreenshotFeedbackConfirm(GameplayScreenshotFeedback* card, const char* path,
                                       double now) {
    if (card == nullptr || path == nullptr || path[0] == '\0' || has_control_byte(path) ||
        !std::isfinite(now))
        return false;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const std::size_t length = std::strlen(name);
    // A path that ends in a separator has an empty name and is refused. The longest accepted name
    // is 127 bytes, which leaves room for the terminator.
    if (length < 1 || length >= kScreenshotFileNameBytes) return false;
    std::memcpy(card->file_name, name, length + 1);
    card->visible_until = now + kScreenshotCardSeconds;
    // Wraps to 1, the starting value, and never to 0.
    card->confirmations = card->confirmations == ~std::uint64_t{0} ? 1 : card->confirmations + 1;
    card->active = true;
    return true;
}

// Returns true also when there is nothing to draw, either because the card is hidden or because
// the canvas is too small. False means bad arguments or a frame without enough room.
bool appendGameplayScreenshotFeedback(GameplayScreenshotFeedback* card, const char* location,
                                      ApplicationFrame* frame, double now,
                                      std::int32_t canvas_width, std::int32_t canvas_height,
                                      std::int32_t window_width, std::int32_t window_height) {
    if (card == nullptr || location == nullptr || frame == nullptr) return false;
    const bool visible = card->active && std::isfinite(now) && now < card->visible_until;
    // Comes before the early return, so that the card's disappearance is passed on as well as its
    // appearance.
    chain_ui_revision(&card->card_revision, &card->last, frame, card->confirmations, visible,
                      canvas_width, canvas_height, window_width, window_height);
    if (!visible) return true;
    BridgeView<BridgeUiCommand>& commands = frame->head.ui_commands;
    BridgeView<char>& text = frame->head.ui_text;
    // All seven commands must fit: with a capacity of 10, a count of 3 is accepted and 4 is
    // refused. The 64-bit arithmetic gives a negative bound for a capacity below 6 instead of
    // wrapping.
    if (canvas_width < 1 || canvas_height < 1 || commands.items == nullptr ||
        text.items == nullptr || commands.count < 0 ||
        static_cast<std::int64_t>(commands.count) >=
            static_cast<std::int64_t>(commands.capacity) - (kScreenshotCardCommandCount - 1) ||
        text.count < 0 || static_cast<std::uint32_t>(text.count) > text.capacity)
        return false;
    const std::size_t name_length = std::strlen(card->file_name);
    const std::size_t location_length = std::strlen(location);
    // The subtraction cannot wrap, because count was just found to be no larger than capacity. The
    // reserve covers the 25-byte thumbnail key and the 16-byte heading besides the two variable
    // texts.
    if (text.capacity - static_cast<std::uint32_t>(text.count) < name_length + location_length + 47)
        return false;

    const double s = host_ui_scale(canvas_width, canvas_height, window_width, window_height);
    const std::int32_t m = ui_round(20 * s);
    const std::int32_t w = std::min(ui_round(432 * s), canvas_width - 2 * m);
    const std::int32_t h = std::min(ui_round(118 * s), canvas_height - 2 * m);
    // At scale 1 a canvas 390 wide leaves 390 - 40 = 350, less than 360, so the card is left out
    // rather than squeezed.
    if (w < ui_round(360 * s) || h < ui_round(108 * s)) return true;

    commands.required += kScreenshotCardCommandCount;
    const std::int32_t r = ui_round(14 * s);
    const std::int32_t b = ui_round(s);
    const std::int32_t a = ui_round(3 * s);
    const std::int32_t p = ui_round(14 * s);
    const std::int32_t tw = ui_round(144 * s);
    const std::int32_t th = ui_round(81 * s);
    const std::int32_t g = ui_round(16 * s);
    // At scale 1 the text column starts at 20+14+144+16 = 194 and is 432+20-14-194 = 244 wide,
    // ending 14 short of the card's right edge.
    const std::int32_t column = m + p + tw + g;
    const std::int32_t column_width = w + m - p - column;
    BridgeUiCommand* c = commands.items + commands.count;
    write_panel_frame(c, m, m, w, h, r, b, a, canvas_width, canvas_height);
    constexpr std::size_t key_length = sizeof kScreenshotThumbnailKey - 1;
    const std::size_t used = static_cast<std::size_t>(text.count);
    if (text.capacity - used < key_length) return false;
    std::memcpy(text.items + used, kScreenshotThumbnailKey, key_length);
    text.count = static_cast<std::int32_t>(used + key_length);
    if (text.required < text.count) text.required = text.count;
    write_rectangle(&c[3], m + p, m + (h - th) / 2, tw, th, canvas_width, canvas_height,
                    0xffffffffU, 1.0F, static_cast<float>(ui_round(8 * s)), 0.0F);
    c[3].kind = 3;
    c[3].source_rect[2] = 1.0F;
    c[3].source_rect[3] = 1.0F;
    // The command refers to the key as a range of the frame's shared text buffer, so the offset is
    // the text count from before the key was appended.
    c[3].content_offset = static_cast<std::int32_t>(used);
    c[3].content_length = static_cast<std::int32_t>(key_length);
    const auto fs = [s](double v) { return static_cast<float>(v * s); };
    constexpr char kHeading[] = "SCREENSHOT SAVED";
    bool ok = writeText(frame, &c[4], kHeading, sizeof kHeading - 1, column, m + ui_round(17 * s),
                        column_width, ui_round(18 * s), canvas_width, canvas_height,
                        {0x72eed3ffU, fs(11), fs(16), fs(0.75), 750});
    ok = ok && writeText(frame, &c[5], card->file_name, name_length, column, m + ui_round(43 * s),
                         column_width, ui_round(24 * s), canvas_width, canvas_height,
                         {0xf3f8ffffU, fs(14), fs(20), 0.0F, 650});
    ok = ok && writeText(frame, &c[6], location, location_length, column, m + ui_round(75 * s),
                         column_width, ui_round(22 * s), canvas_width, canvas_height,
                         {0xafc0ceffU, fs(10.5), fs(15), 0.0F, 500});
    if (!ok) return false;
    // Raised only after every text was written; on a failure above, the started commands stay
    // outside the counted list.
    commands.count += kScreenshotCardCommandCount;
    return true;
}

}  // namespace drav_native
