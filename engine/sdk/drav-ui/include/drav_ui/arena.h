#pragma once
// The retained half of the toolkit: nodes that survive from one rebuild to the next live in a
// fixed-capacity arena, addressed by handles whose generation tells a released node apart.
// The node data that layout, paint and hit testing read is not generic; the messages a node
// carries live beside it in the typed arena.

#include "drav_core/capacity_error.h"
#include "drav_ui/display.h"
#include "drav_ui/key.h"
#include "drav_ui/modifier.h"
#include "drav_ui/tree.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drav_ui {

struct UiNodeHandle {
    std::size_t index = 0;
    std::uint32_t generation = 0;
    friend bool operator==(const UiNodeHandle&, const UiNodeHandle&) = default;
};
std::string debug_string(const UiNodeHandle& handle);

struct UiReconcileError {
    enum class Kind : std::uint8_t {
        InvalidCapacity,
        ArenaExhausted,
        DescriptionMustBeginWithRoot,
        DuplicateSiblingKey,
        StaleHandle,
        InvalidRetainedContent,
    };
    Kind kind = Kind::InvalidCapacity;
    std::uint64_t capacity = 0;                           // ArenaExhausted
    std::shared_ptr<const std::pair<UiKey, UiKey>> keys;  // DuplicateSiblingKey: key, parent
    UiNodeHandle handle{};                                // StaleHandle, InvalidRetainedContent

    static UiReconcileError of(Kind kind) { return UiReconcileError{kind, 0, nullptr, {}}; }
    static UiReconcileError stale(UiNodeHandle h) {
        return UiReconcileError{Kind::StaleHandle, 0, nullptr, h};
    }
    static UiReconcileError invalid_content(UiNodeHandle h) {
        return UiReconcileError{Kind::InvalidRetainedContent, 0, nullptr, h};
    }
    static UiReconcileError exhausted(std::uint64_t capacity) {
        return UiReconcileError{Kind::ArenaExhausted, capacity, nullptr, {}};
    }
    static UiReconcileError duplicate(const UiKey& key, const UiKey& parent) {
        return UiReconcileError{Kind::DuplicateSiblingKey,
                                0,
                                std::make_shared<const std::pair<UiKey, UiKey>>(key, parent),
                                {}};
    }
    friend bool operator==(const UiReconcileError& a, const UiReconcileError& b) noexcept;
};
std::string debug_string(const UiReconcileError& error);

struct UiFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const UiFrame&, const UiFrame&) = default;
};

struct UiSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const UiSize&, const UiSize&) = default;
};

struct UiRetainedNode {
    std::optional<UiNodeHandle> parent;  // absent only for the root
    UiModifier modifier;
    std::vector<UiNodeHandle> children;
    std::optional<UiResolvedModifier> resolved;
    UiNodeContent content;
    UiNodeHandle handle;
    UiKey key;
    UiSize size;
    UiFrame frame;
    std::uint64_t measure_pass = UINT64_MAX;
    std::optional<UiDensity> resolved_for;  // the density `resolved` is valid for
    bool explicit_key = false;
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
    UiNodeKind kind = UiNodeKind::Box;
    std::uint8_t dirty = dirty::kAll;

    // The cached resolution when it is valid for exactly this density; else resolved again and
    // cached.
    const UiResolvedModifier& resolved_at(UiDensity density);
};

// Slots, generations and the free stack are allocated once, at their full capacity.
class UiNodeArenaBase {
  public:
    UiNodeArenaBase(const UiNodeArenaBase&) = delete;
    UiNodeArenaBase& operator=(const UiNodeArenaBase&) = delete;
    virtual ~UiNodeArenaBase() = default;

    bool is_live(UiNodeHandle h) const noexcept;
    UiRetainedNode* get(UiNodeHandle h) noexcept;
    const UiRetainedNode* get(UiNodeHandle h) const noexcept;
    std::expected<UiRetainedNode*, UiReconcileError> checked(UiNodeHandle h) noexcept;

    std::size_t capacity() const noexcept { return nodes_.size(); }
    std::size_t live() const noexcept { return live_; }
    std::size_t next_fresh() const noexcept { return next_fresh_; }

    // Empties the slot of a live node and puts its index on the free stack.
    void release_slot(UiNodeHandle h) noexcept;

  protected:
    explicit UiNodeArenaBase(std::size_t capacity);
    std::expected<UiNodeHandle, UiReconcileError> allocate_slot(UiRetainedNode node);
    virtual void clear_messages(std::size_t index) noexcept = 0;

  private:
    std::vector<std::optional<UiRetainedNode>> nodes_;
    std::vector<std::uint32_t> generations_;
    std::vector<std::size_t> free_;
    std::size_t next_fresh_ = 0;
    std::size_t live_ = 0;
};

template <class M>
struct UiNodeMessages {
    std::optional<M> on_click;
    std::optional<M> on_drag;
};

template <class M>
class UiNodeArena final : public UiNodeArenaBase {
  public:
    // An arena of 0 slots is refused with InvalidCapacity.
    static std::expected<std::unique_ptr<UiNodeArena>, UiReconcileError> create(
        std::size_t capacity) {
        if (capacity == 0)
            return std::unexpected(UiReconcileError::of(UiReconcileError::Kind::InvalidCapacity));
        return std::unique_ptr<UiNodeArena>(new UiNodeArena(capacity));
    }

    // The node is consumed even on failure.
    std::expected<UiNodeHandle, UiReconcileError> allocate(UiRetainedNode node,
                                                           UiNodeMessages<M> messages) {
        auto h = allocate_slot(std::move(node));
        if (h) messages_[h->index] = std::move(messages);
        return h;
    }

    const UiNodeMessages<M>* messages(UiNodeHandle h) const noexcept {
        return is_live(h) ? &messages_[h.index] : nullptr;
    }
    UiNodeMessages<M>* messages(UiNodeHandle h) noexcept {
        return is_live(h) ? &messages_[h.index] : nullptr;
    }

  private:
    explicit UiNodeArena(std::size_t capacity) : UiNodeArenaBase(capacity), messages_(capacity) {}
    void clear_messages(std::size_t index) noexcept override { messages_[index] = {}; }

    std::vector<UiNodeMessages<M>> messages_;
};

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiNodeHandle);
DRAV_UI_DEBUG_FORMATTER(drav_ui::UiReconcileError);
