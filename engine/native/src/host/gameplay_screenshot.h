#pragma once
// Gameplay screenshots (F12): the key's press edge, the new BMP's path in the player's screenshot
// folder, the check that the publication worker has put the file on disk, and the card in the
// top-left corner that shows the thumbnail, the file name and where the folder is for 4.25 s.
// One screenshot is in progress at a time. Main thread only.

#include <cstddef>
#include <cstdint>

#include "debug_overlay.h"

namespace drav_native {

struct ApplicationFrame;

inline constexpr std::size_t kScreenshotPathBytes = 1024;
inline constexpr std::size_t kScreenshotFileNameBytes = 128;
inline constexpr double kScreenshotCardSeconds = 4.25;
// An accepted request not confirmed within this time of its frame ends with a failure line.
inline constexpr double kScreenshotPublicationTimeoutSeconds = 10.0;
inline constexpr std::int32_t kScreenshotCardCommandCount = 7;
inline constexpr char kScreenshotThumbnailKey[] = "host/screenshot-thumbnail";

struct GameplayScreenshotState {
    bool latch;
    std::uint32_t sequence;
};

struct GameplayScreenshotFeedback {
    char file_name[kScreenshotFileNameBytes];
    double visible_until;
    std::uint64_t confirmations;
    std::uint64_t card_revision;
    UiRevisionInputs last;
    bool active;
};

void gameplayScreenshotInitialize(GameplayScreenshotState* state);
bool gameplayScreenshotObserveKey(GameplayScreenshotState* state, bool pressed);
bool gameplayScreenshotComposePath(char* out, std::size_t capacity, const char* folder,
                                   const char* stem, const char* stamp, std::uint32_t sequence);
bool gameplayScreenshotPreparePath(GameplayScreenshotState* state, const char* folder,
                                   const char* stem, char* out, std::size_t capacity);
// The same with the time stamp given (tests); the real one formats the local time.
bool gameplay_screenshot_prepare_path_with_stamp(GameplayScreenshotState* state, const char* folder,
                                                 const char* stem, const char* stamp, char* out,
                                                 std::size_t capacity);
// "%Y-%m-%d_%H-%M-%S" of the local time; false unless exactly 19 characters were written.
bool gameplay_screenshot_format_stamp(char (&out)[32]);
bool ensureDirectoryHierarchy(const char* path);
bool gameplayScreenshotFileIsPublished(const char* path);

void gameplayScreenshotFeedbackInitialize(GameplayScreenshotFeedback* card);
bool gameplayScreenshotFeedbackConfirm(GameplayScreenshotFeedback* card, const char* path,
                                       double now);
bool appendGameplayScreenshotFeedback(GameplayScreenshotFeedback* card, const char* location,
                                      ApplicationFrame* frame, double now,
                                      std::int32_t canvas_width, std::int32_t canvas_height,
                                      std::int32_t window_width, std::int32_t window_height);

}  // namespace drav_native
