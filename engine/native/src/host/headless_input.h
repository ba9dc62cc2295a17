#pragma once
// Scripted input for the windowless host. A driver (a playtest acting as a player) writes commands
// on a pipe, one a line; each frame the host applies the commands that have arrived to a held-key
// state and hands the product the snapshot a focused window would have given, with the frame's
// edges. A key takes one command a frame: the next command on the same key waits for the next
// frame, so every tap is a press of its own.
//
//   down KEY      the key goes down and stays down (a press edge)
//   up KEY        the key comes up (a release edge)
//   tap KEY       pressed and released inside this frame: two edges, the held state unchanged
//   text TEXT     the text's code points, as typed characters (32 a frame at most)
//   wait FRAMES   the commands after it wait so many frames (1 to 100000)
//
// KEY is a name (ENTER, ESCAPE, UP, DOWN, LEFT, RIGHT, SPACE, TAB, BACKSPACE, DELETE, HOME, END,
// LEFT_SHIFT, LEFT_CONTROL, A to Z, 0 to 9, F1 to F25) or a key code below 384. Blank lines and
// lines starting with '#' are skipped; a malformed line is refused with a reason and skipped.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_native {

struct HeadlessInputCommand {
    enum class Kind : std::uint8_t { Down, Up, Tap, Text, Wait };
    Kind kind = Kind::Down;
    std::uint16_t key = 0;
    std::u32string text;
    std::uint32_t frames = 0;
};

std::optional<std::uint16_t> headless_key_code(std::string_view name);
std::expected<HeadlessInputCommand, std::string> parse_headless_input_command(
    std::string_view line);

class HeadlessInputScript {
  public:
    // Bytes as they arrive from the pipe: complete lines become commands, a partial line waits
    // for its end. Refused lines are written to standard error.
    void push_bytes(std::string_view bytes);
    // The snapshot of the next frame: focused, the held keys, the text and the edges of this
    // frame.
    void apply_frame(drav_entry_abi::RawInputSnapshotV1& record,
                     drav_entry_abi::RawInputEdgesV1& edges);
    bool idle() const { return pending_.empty() && wait_frames_ == 0; }

  private:
    bool held(std::uint16_t key) const;
    void set_held(std::uint16_t key, bool down);

    std::string partial_;
    std::deque<HeadlessInputCommand> pending_;
    std::uint64_t held_[drav_entry_abi::kHeldKeyWords] = {};
    std::uint32_t wait_frames_ = 0;
};

// The script's pipe: "-" reads standard input, anything else is a path (a FIFO or a file), opened
// without blocking. Null when nothing is named; a name that cannot be opened is an error.
class HeadlessInputSource {
  public:
    static std::expected<HeadlessInputSource, std::string> open(const char* name);
    HeadlessInputSource(HeadlessInputSource&& other) noexcept;
    HeadlessInputSource& operator=(HeadlessInputSource&&) = delete;
    ~HeadlessInputSource();

    // Reads what has arrived into the script and fills the frame's snapshot and edges.
    void frame(drav_entry_abi::RawInputSnapshotV1& record, drav_entry_abi::RawInputEdgesV1& edges);

  private:
    HeadlessInputSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
    int fd_ = -1;
    bool owned_ = false;
    bool fifo_ = false;
    HeadlessInputScript script_;
};

}  // namespace drav_native
