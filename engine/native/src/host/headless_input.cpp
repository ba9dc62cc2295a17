/*
 * Turns a line-based script from a file, a FIFO or standard input into keyboard and text input,
 * frame by frame. The source reads whatever bytes are available without blocking and hands them to
 * the script, which joins them into lines, parses each into a command and queues it. Applying a
 * frame then takes commands from the front of the queue until a wait, a second text or a repeated
 * key stops it. Commands keep their order, and what does not run stays queued for later frames.
 */
#include "headless_input.h"

#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace drav_native {
namespace {

using drav_entry_abi::kHeldKeyWords;
using drav_entry_abi::kMaxTextCodepoints;
using drav_entry_abi::RawInputSnapshotV1;

// One bit per key in the 64-bit held words. Codes below this limit keep the word index key / 64
// inside the array.
constexpr std::uint32_t kKeyCodeLimit = 64 * kHeldKeyWords;
constexpr std::uint32_t kMaxWaitFrames = 100'000;
constexpr std::size_t kMaxLineBytes = 4096;

struct NamedKey {
    std::string_view name;
    std::uint16_t code;
};

// The window layer's key codes for the keys a player's script needs by name.
constexpr std::array<NamedKey, 18> kNamedKeys{{
    {"SPACE", 32},
    {"ESCAPE", 256},
    {"ENTER", 257},
    {"TAB", 258},
    {"BACKSPACE", 259},
    {"DELETE", 261},
    {"RIGHT", 262},
    {"LEFT", 263},
    {"DOWN", 264},
    {"UP", 265},
    {"PAGE_UP", 266},
    {"PAGE_DOWN", 267},
    {"HOME", 268},
    {"END", 269},
    {"LEFT_SHIFT", 340},
    {"LEFT_CONTROL", 341},
    {"LEFT_ALT", 342},
    {"KP_ENTER", 335},
}};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is removed at the end too, so lines ending in CR LF parse like the
    // others.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The whole text must be a decimal number that fits 32 bits: "12x", "-1", an empty text and an
// overflow all give nothing.
std::optional<std::uint32_t> whole_number(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

}  // namespace

// The order decides unclear names. A single digit is the key with that character, so "7" gives 55
// and not code 7; a single letter works in either case, so "F" is the letter. Longer names must
// match in upper case, and plain code numbers are tried last.
std::optional<std::uint16_t> headless_key_code(std::string_view name) {
    if (name.size() == 1) {
        const char c = drav_core::utf8::to_upper_ascii(name.front());
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint16_t>(c);
    }
    if (name.size() >= 2 && name.front() == 'F') {
        const auto number = whole_number(name.substr(1));
        // F1 is 290 and F25 is 314, so "F5" gives 289 + 5 = 294. "F26" matches nothing further
        // down either and is refused.
        if (number && *number >= 1 && *number <= 25)
            return static_cast<std::uint16_t>(289 + *number);
    }
    for (const NamedKey& key : kNamedKeys) {
        if (key.name == name) return key.code;
    }
    if (const auto code = whole_number(name); code && *code < kKeyCodeLimit)
        return static_cast<std::uint16_t>(*code);
    return {};
}

std::expected<HeadlessInputCommand, std::string> parse_headless_input_command(
    std::string_view line) {
    line = trim(line);
    const std::size_t space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    // Trimmed on both sides, so several spaces after the verb are fine, but a text command loses
    // its leading and trailing blanks. Spaces inside it stay.
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : trim(line.substr(space + 1));
    HeadlessInputCommand command;
    using Kind = HeadlessInputCommand::Kind;
    if (verb == "down" || verb == "up" || verb == "tap") {
        const auto key = headless_key_code(rest);
        if (!key) return std::unexpected("unknown key");
        command.kind = verb == "down" ? Kind::Down : verb == "up" ? Kind::Up : Kind::Tap;
        command.key = *key;
        return command;
    }
    if (verb == "wait") {
        const auto frames = whole_number(rest);
        if (!frames || *frames == 0 || *frames > kMaxWaitFrames)
            return std::unexpected("frames out of range");
        command.kind = Kind::Wait;
        command.frames = *frames;
        return command;
    }
    if (verb == "text") {
        std::string_view bytes = rest;
        // The whole text is decoded before the command is returned, so one bad byte refuses all of
        // it and no half text is queued.
        while (!bytes.empty()) {
            const auto decoded = drav_core::utf8::decode_next(bytes);
            if (!decoded) return std::unexpected("text is not UTF-8");
            command.text.push_back(decoded->scalar);
            bytes.remove_prefix(decoded->length);
        }
        if (command.text.empty()) return std::unexpected("empty text");
        command.kind = Kind::Text;
        return command;
    }
    return std::unexpected("unknown command");
}

// Key 65 is bit 1 of word 1. The key must be below kKeyCodeLimit, which headless_key_code ensures.
bool HeadlessInputScript::held(std::uint16_t key) const {
    return (held_[key / 64] >> (key % 64) & 1U) != 0;
}

void HeadlessInputScript::set_held(std::uint16_t key, bool down) {
    const std::uint64_t bit = std::uint64_t{1} << (key % 64);
    held_[key / 64] = down ? held_[key / 64] | bit : held_[key / 64] & ~bit;
}

// Takes bytes in pieces of any size. A command split over two reads is joined in partial_ and runs
// only once its newline has arrived. A refused line is reported and skipped, and the lines after
// it still count.
void HeadlessInputScript::push_bytes(std::string_view bytes) {
    partial_.append(bytes);
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string_view line = trim(std::string_view(partial_).substr(start, end - start));
        if (line.empty() || line.front() == '#') continue;
        auto command = parse_headless_input_command(line);
        if (!command) {
            std::fprintf(stderr, "[headless-input] refused line=\"%.*s\" reason=%s\n",
                         static_cast<int>(std::min<std::size_t>(line.size(), 200)), line.data(),
                         command.error().c_str());
            continue;
        }
        pending_.push_back(std::move(*command));
    }
    // Done after the loop, because the line views point into this string. The queued commands hold
    // their own copies.
    partial_.erase(0, start);
    if (partial_.size() > kMaxLineBytes) {
        std::fputs("[headless-input] refused line reason=longer than 4096 bytes\n", stderr);
        partial_.clear();
    }
}

void HeadlessInputScript::apply_frame(RawInputSnapshotV1& record,
                                      drav_entry_abi::RawInputEdgesV1& edges) {
    using Kind = HeadlessInputCommand::Kind;
    const auto edge = [&](std::uint16_t key, std::uint8_t kind) {
        // When the edge list is full, further edges are only counted, and that count stops at its
        // maximum instead of wrapping to 0.
        if (edges.count < drav_entry_abi::kMaxInputEdges)
            edges.edges[edges.count++] = {drav_entry_abi::kInputDeviceKeyboard, kind, key};
        else if (edges.dropped != UINT32_MAX)
            ++edges.dropped;
    };
    std::uint64_t changed[kHeldKeyWords] = {};
    const auto touched = [&](std::uint16_t key) {
        return (changed[key / 64] >> (key % 64) & 1U) != 0;
    };
    const auto touch = [&](std::uint16_t key) {
        changed[key / 64] |= std::uint64_t{1} << (key % 64);
    };
    bool text_written = false;
    // "wait 2" read in frame 10 ends that frame's commands; frame 11 counts down to 1, and frame
    // 12 reaches 0 and runs the next command.
    if (wait_frames_ > 0) --wait_frames_;
    while (wait_frames_ == 0 && !pending_.empty()) {
        HeadlessInputCommand& command = pending_.front();
        if (command.kind == Kind::Wait) {
            wait_frames_ = command.frames;
            pending_.pop_front();
            break;
        }
        if (command.kind == Kind::Text) {
            // One frame's text at most: what does not fit waits for the next frame.
            if (text_written) break;
            text_written = true;
            const std::size_t count =
                std::min<std::size_t>(command.text.size(), kMaxTextCodepoints);
            for (std::size_t i = 0; i < count; ++i)
                record.text_codepoints[i] = static_cast<std::uint32_t>(command.text[i]);
            record.text_count = static_cast<std::uint32_t>(count);
            // The rest stays at the front of the queue, and text_written ends the loop on the next
            // pass. If all of it fitted, key commands behind it still run in this frame.
            command.text.erase(0, count);
            if (command.text.empty()) pending_.pop_front();
            continue;
        }
        // A key takes one command a frame: its next one waits, and the commands behind it too.
        if (touched(command.key)) break;
        // So "down A" followed by "up A" gives a press in one frame and the release in the next,
        // and the held state is visible in between.
        touch(command.key);
        switch (command.kind) {
            case Kind::Down:
                // A second "down" on a held key adds no edge, but it still uses up the key's turn
                // in this frame.
                if (!held(command.key)) edge(command.key, drav_entry_abi::kInputEdgePress);
                set_held(command.key, true);
                break;
            case Kind::Up:
                if (held(command.key)) edge(command.key, drav_entry_abi::kInputEdgeRelease);
                set_held(command.key, false);
                break;
            case Kind::Tap:
                // A held key's tap lets it go and presses it again; it stays held.
                if (held(command.key)) edge(command.key, drav_entry_abi::kInputEdgeRelease);
                edge(command.key, drav_entry_abi::kInputEdgePress);
                // The held bits are not changed by a tap. For a key that is up, the tap shows only
                // as a press and a release edge, not in held_keys.
                if (!held(command.key)) edge(command.key, drav_entry_abi::kInputEdgeRelease);
                break;
            default:
                break;
        }
        pending_.pop_front();
    }
    // Written in every frame, even without commands, because the host clears the snapshot before
    // each call.
    record.focused = 1;
    std::memcpy(record.held_keys, held_, sizeof held_);
}

std::expected<HeadlessInputSource, std::string> HeadlessInputSource::open(const char* name) {
    if (name == nullptr || *name == '\0') return std::unexpected("no input named");
    if (std::strcmp(name, "-") == 0) {
        // Non-blocking, since frame() reads inside the host's loop and would otherwise stall it
        // until input arrived. Standard input is not owned and is never closed here.
        const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
        if (flags < 0 || ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) != 0)
            return std::unexpected(std::string("standard input: ") + std::strerror(errno));
        return HeadlessInputSource(STDIN_FILENO, false);
    }
    // With O_NONBLOCK, opening a FIFO for reading returns at once even if no writer has opened it
    // yet.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(name) + ": " + std::strerror(errno));
    struct stat status {};
    HeadlessInputSource source(fd, true);
    source.fifo_ = ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
    return source;
}

// The source moved from gives up its descriptor and ownership, so its destructor does not close
// the file that the new object reads.
HeadlessInputSource::HeadlessInputSource(HeadlessInputSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      fifo_(other.fifo_),
      script_(std::move(other.script_)) {}

HeadlessInputSource::~HeadlessInputSource() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

// Drains everything readable now, then applies one frame of commands. A regular file is therefore
// read to its end in the first frame, while its commands spread over later ones through the queue.
void HeadlessInputSource::frame(RawInputSnapshotV1& record,
                                drav_entry_abi::RawInputEdgesV1& edges) {
    char buffer[4096];
    while (fd_ >= 0) {
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count > 0) {
            script_.push_bytes(std::string_view(buffer, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // Nothing more this frame (EAGAIN), or the writer is gone: the held keys stay as they are.
        // A FIFO without a writer reads as its end until one opens it again.
        if ((count == 0 && !fifo_) || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (owned_) ::close(fd_);
            // Ends the reading only: commands already queued go on running, and keys still held
            // stay held.
            fd_ = -1;
        }
        break;
    }
    script_.apply_frame(record, edges);
}

}  // namespace drav_native
