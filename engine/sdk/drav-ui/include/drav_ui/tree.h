/*
 * Collects node descriptions from nested closures into a tree of plain values. A container runs
 * its closure on a child scope and, if that succeeds, moves the collected children into a new
 * entry of its own list, so children are finished before their parent. Scopes of one build count
 * nodes through a pointer into the root scope, which therefore has to stay in place while child
 * scopes exist. Errors come back as UiBuildError, and a failed call appends nothing to the scope
 * it was made on, though the shared count may already have grown. Contents compare by value, so a
 * rebuild that describes the same thing can be recognised as unchanged.
 */
#pragma once
// The description tree: what a screen's describe closure builds on every rebuild. UiScope adds
// nodes under the build's limits; the reconciler matches the result by key against the retained
// nodes. Everything that carries messages is a template over the screen's message type M.

#include "drav_ui/key.h"
#include "drav_ui/modifier.h"
#include "drav_ui/theme.h"
#include "drav_ui/types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace drav_ui {

// The message type of a screen whose nodes carry no messages.
struct UiNoMessage {
    // Provides equality so that the empty message can be compared like a real one; any two are
    // equal.
    friend bool operator==(const UiNoMessage&, const UiNoMessage&) = default;
};

inline constexpr std::size_t kMaxLineSegments = 256;

struct UiLinearLayout {
    float spacing = 0.0f;  // logical units between children
    std::uint8_t main_align = 0;
    std::uint8_t cross_align = 0;
    friend bool operator==(const UiLinearLayout&, const UiLinearLayout&) = default;
};

struct UiTextOptions {
    UiTextStyle style;
    // The default is the largest 32-bit value, in effect no limit. UiScope::text refuses 0 and
    // negative values.
    std::int32_t max_lines = kI32Max;
    std::uint8_t overflow = 0;
    friend bool operator==(const UiTextOptions&, const UiTextOptions&) = default;
};

struct UiEditableTextStyle {
    UiTextStyle style;
    std::uint32_t placeholder_color = 0;
    std::uint32_t selection_color = 0;
    std::uint32_t caret_color = 0;
    friend bool operator==(const UiEditableTextStyle&, const UiEditableTextStyle&) = default;
};

struct UiTextSelection {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t caret = 0;
    friend bool operator==(const UiTextSelection&, const UiTextSelection&) = default;
};

// start ≤ end ≤ length, caret ≤ length, all three on character boundaries.
bool selection_is_valid(std::string_view text, const UiTextSelection& selection) noexcept;

struct UiPoint {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const UiPoint&, const UiPoint&) = default;
};

// Two points in the node's unit square.
struct UiLineSegment {
    UiPoint start;
    UiPoint end;

    static std::expected<UiLineSegment, UiBuildError> try_new(UiPoint start, UiPoint end);
    friend bool operator==(const UiLineSegment&, const UiLineSegment&) = default;
};

using UiSharedSegments = std::shared_ptr<const std::vector<UiLineSegment>>;

namespace content {
// As the first alternative, this is what a default-constructed UiNodeContent holds. Every
// alternative defines equality because comparing two variants needs it, and the reconciler
// compares retained with described content that way.
struct None {
    friend bool operator==(const None&, const None&) = default;
};
using Linear = UiLinearLayout;
struct Text {
    UiSharedText text;
    UiTextOptions options;
    // Compares the texts through shared_text_equal, because a rebuild makes a new shared string
    // even for the same words; comparing pointers alone would report a change each time.
    friend bool operator==(const Text& a, const Text& b) noexcept {
        return shared_text_equal(a.text, b.text) && a.options == b.options;
    }
};
struct EditableText {
    UiSharedText text;
    UiSharedText placeholder;
    UiTextSelection selection;
    UiEditableTextStyle style;
    friend bool operator==(const EditableText& a, const EditableText& b) noexcept {
        return shared_text_equal(a.text, b.text) &&
               shared_text_equal(a.placeholder, b.placeholder) && a.selection == b.selection &&
               a.style == b.style;
    }
};
struct Image {
    UiSharedText source;
    std::uint32_t tint = 0xFFFFFFFFu;
    std::int32_t width = 0;  // the image's size in pixels, read by layout
    std::int32_t height = 0;
    std::array<float, 4> source_rect{0.0f, 0.0f, 1.0f, 1.0f};
    friend bool operator==(const Image& a, const Image& b) noexcept {
        return shared_text_equal(a.source, b.source) && a.tint == b.tint && a.width == b.width &&
               a.height == b.height && a.source_rect == b.source_rect;
    }
};
struct Line {
    UiLineSegment segment;
    std::uint32_t color = 0;
    float width = 1.0f;
    friend bool operator==(const Line&, const Line&) = default;
};
struct Lines {
    UiSharedSegments segments;
    std::uint32_t color = 0;
    float width = 1.0f;
    // Equal pointers settle it without reading the segments, and two null pointers count as equal.
    // If just one is null the lists differ; otherwise the vectors are compared element by element,
    // which covers lists rebuilt with the same values.
    friend bool operator==(const Lines& a, const Lines& b) noexcept {
        const bool same =
            a.segments == b.segments || (a.segments && b.segments && *a.segments == *b.segments);
        return same && a.color == b.color && a.width == b.width;
    }
};
}  // namespace content

// Tag values are the variant indices: 0 None, 1 Linear, 2 Text, 3 EditableText, 4 Image,
// 5 Line, 6 Lines.
using UiNodeContent =
    std::variant<content::None, content::Linear, content::Text, content::EditableText,
                 content::Image, content::Line, content::Lines>;

template <class M>
struct UiDescription {
    // The order of these fields matters: UiScope::add and root_description fill them by position,
    // so a field inserted in the middle has to be added in both places too.
    UiKey key;
    UiNodeKind kind = UiNodeKind::Box;
    bool explicit_key = false;
    UiModifier modifier;
    UiNodeContent content;
    // Child descriptions are owned by value, so moving a description moves its whole subtree
    // without copying it.
    std::vector<UiDescription> children;
    std::optional<M> on_click;
    std::optional<M> on_drag;
};

template <class M>
struct UiNodeProps {
    // When absent, UiScope::add makes a key from the node's kind and its index in the scope, and
    // records it as not explicit.
    std::optional<UiKey> key;
    UiModifier modifier;
    std::optional<M> on_click;
    std::optional<M> on_drag;

    static UiNodeProps keyed(UiKey k, UiModifier m = {}) {
        return UiNodeProps{std::move(k), std::move(m), std::nullopt, std::nullopt};
    }
};

struct UiTextFieldSpec {
    // The text members of this struct are views, so the strings behind them must stay alive until
    // text_field has returned.
    UiModifier modifier;  // applied to the outer column
    std::string_view label;
    std::string_view text;
    std::string_view placeholder;
    std::string_view helper;
    const UiTheme* theme = nullptr;
    UiKey key;  // the editable box's key
    std::optional<std::string_view> error;
    UiTextSelection selection;
    bool enabled = true;

    static UiTextFieldSpec make(UiKey key, std::string_view label, std::string_view text,
                                UiTextSelection selection);
};

namespace widgets {
// The pieces of a text field that do not depend on the message type.
struct TextFieldParts {
    // text_field moves most of these values into the nodes it adds, so one set of parts serves a
    // single field.
    UiKey column_key;
    UiKey label_key;
    UiTextOptions label_options;
    UiModifier box_modifier;
    UiEditableTextStyle box_style;
    std::optional<UiKey> helper_key;  // absent when no helper line is shown
    std::string_view helper_text;
    UiTextOptions helper_options;
    UiModifier helper_modifier;
    UiLinearLayout column_layout;
};
std::expected<TextFieldParts, UiBuildError> text_field_parts(const UiTextFieldSpec& spec);
std::expected<void, UiBuildError> check_lines(std::span<const UiLineSegment> segments, float width);
}  // namespace widgets

// The builder handed to a describe closure. The root scope owns the build's node counter; child
// scopes share it.
template <class M>
class UiScope {
  public:
    using Result = std::expected<void, UiBuildError>;

    // The root scope of a build: count 1 (the root node), depth 0.
    UiScope(std::size_t node_limit, std::size_t depth_limit)
        : count_(&own_count_), node_limit_(node_limit), depth_limit_(depth_limit) {}
    // count_ of a root scope points at its own own_count_. A copy would go on counting in the
    // original, so copying is ruled out, and with it moving.
    UiScope(const UiScope&) = delete;
    UiScope& operator=(const UiScope&) = delete;

    Result add(UiNodeProps<M> props, UiNodeKind kind, UiNodeContent content,
               std::vector<UiDescription<M>> children) {
        // The count starts at 1 for the root, so a limit of 3 admits two more nodes and refuses
        // the third. Children are added before their container: with a limit of 2, a container
        // with one child fails on the container itself, after the child has used the last place.
        if (*count_ >= node_limit_) {
            UiBuildError e = UiBuildError::of(UiBuildError::Kind::NodeCapacity);
            e.maximum = node_limit_;
            return std::unexpected(e);
        }
        *count_ += 1;
        // Nodes with explicit keys use up an index too: automatic, explicit, automatic get 0, 1
        // and 2, and the last is keyed with 2. Adding a node in front shifts the automatic keys
        // behind it, so nodes that must keep their identity across such a change need an explicit
        // key.
        const std::uint64_t index = next_index_;
        if (next_index_ != UINT64_MAX) next_index_ += 1;
        const bool explicit_key = props.key.has_value();
        std::optional<UiKey> key = std::move(props.key);
        if (!key) {
            auto automatic = UiKey::automatic(kind, index);
            if (!automatic) return std::unexpected(automatic.error());
            key = std::move(*automatic);
        }
        children_.push_back(UiDescription<M>{
            std::move(*key), kind, explicit_key, std::move(props.modifier), std::move(content),
            std::move(children), std::move(props.on_click), std::move(props.on_drag)});
        return {};
    }

    template <class Describe>
    Result container(UiNodeProps<M> props, UiNodeKind kind, UiNodeContent content,
                     Describe&& describe) {
        // The root scope has depth 0. With a limit of 2, containers may open at depths 0 and 1,
        // and one opened inside the second is refused before its closure runs.
        if (depth_ >= depth_limit_) return std::unexpected(depth_error());
        UiScope inner(ChildTag{}, *this);
        Result described = describe(inner);
        // On an error the inner scope and its children are dropped and the container is not added.
        // The nodes already added inside stay in the shared count.
        if (!described) return described;
        return add(std::move(props), kind, std::move(content), std::move(inner.children_));
    }

    Result text(UiNodeProps<M> props, std::string_view text, UiTextOptions options) {
        if (options.max_lines <= 0)
            return std::unexpected(UiBuildError::of(UiBuildError::Kind::InvalidTextLines));
        return add(std::move(props), UiNodeKind::Text,
                   content::Text{make_shared_text(text), std::move(options)}, {});
    }

    Result lines(UiNodeProps<M> props, std::span<const UiLineSegment> segments, std::uint32_t color,
                 float width) {
        if (auto checked = widgets::check_lines(segments, width); !checked) return checked;
        // Copies the segments into shared storage, so the caller's span need only live for the
        // call. However many segments there are, they take one place under the node limit.
        auto shared =
            std::make_shared<const std::vector<UiLineSegment>>(segments.begin(), segments.end());
        return add(std::move(props), UiNodeKind::Lines,
                   content::Lines{std::move(shared), color, width}, {});
    }

    Result editable_text(UiNodeProps<M> props, std::string_view text, std::string_view placeholder,
                         UiTextSelection selection, UiEditableTextStyle style) {
        // Checked before anything is added, so a bad selection uses neither a count nor an index.
        if (!selection_is_valid(text, selection))
            return std::unexpected(UiBuildError::of(UiBuildError::Kind::InvalidTextSelection));
        // The kind is Text, as for plain text. A node that switches between the two under the same
        // key is therefore updated in place by the reconciler, through its content, rather than
        // replaced.
        return add(std::move(props), UiNodeKind::Text,
                   content::EditableText{make_shared_text(text), make_shared_text(placeholder),
                                         selection, std::move(style)},
                   {});
    }

    Result text_field(const UiTextFieldSpec& spec) {
        // Worked out first, so a spec that is refused leaves the count untouched.
        auto parts = widgets::text_field_parts(spec);
        if (!parts) return std::unexpected(parts.error());
        // The column is built by hand rather than through container, so the depth limit is tested
        // here in the same way. A field takes 3 places under the node limit, or 4 with a helper
        // line.
        if (depth_ >= depth_limit_) return std::unexpected(depth_error());
        UiScope inner(ChildTag{}, *this);
        if (auto r = inner.text(UiNodeProps<M>::keyed(std::move(parts->label_key)), spec.label,
                                std::move(parts->label_options));
            !r)
            return r;
        // The order of these calls is the order of the column's children: label, box, then the
        // helper line if there is one. All of them get explicit keys, so a helper line that comes
        // or goes does not change the keys of the other two.
        if (auto r = inner.editable_text(
                UiNodeProps<M>::keyed(spec.key, std::move(parts->box_modifier)), spec.text,
                spec.placeholder, spec.selection, std::move(parts->box_style));
            !r)
            return r;
        if (parts->helper_key) {
            if (auto r = inner.text(UiNodeProps<M>::keyed(std::move(*parts->helper_key),
                                                          std::move(parts->helper_modifier)),
                                    parts->helper_text, std::move(parts->helper_options));
                !r)
                return r;
        }
        // spec is const, so its modifier is copied before it can be moved into the column.
        UiModifier modifier = spec.modifier;
        return add(UiNodeProps<M>::keyed(std::move(parts->column_key), std::move(modifier)),
                   UiNodeKind::Column, parts->column_layout, std::move(inner.children_));
    }

    const std::vector<UiDescription<M>>& children() const noexcept { return children_; }
    // Moves the list out and leaves count() and next_index() as they were, so it belongs at the
    // end of a build.
    std::vector<UiDescription<M>> take_children() noexcept { return std::move(children_); }
    // The total for the whole build so far, also when asked on a child scope, whereas next_index()
    // belongs to this scope alone and starts at 0 in each.
    std::size_t count() const noexcept { return *count_; }
    std::size_t node_limit() const noexcept { return node_limit_; }
    std::size_t depth_limit() const noexcept { return depth_limit_; }
    std::size_t depth() const noexcept { return depth_; }
    std::uint64_t next_index() const noexcept { return next_index_; }

  private:
    // Private, so child scopes can be made only inside UiScope, by container and text_field.
    struct ChildTag {};
    // A child scope: shares the counter and limits, one level deeper.
    UiScope(ChildTag, UiScope& parent)
        : count_(parent.count_),
          node_limit_(parent.node_limit_),
          depth_limit_(parent.depth_limit_),
          depth_(parent.depth_ + 1) {}

    UiBuildError depth_error() const {
        UiBuildError e = UiBuildError::of(UiBuildError::Kind::Depth);
        e.maximum = depth_limit_;
        return e;
    }

    std::vector<UiDescription<M>> children_;
    // In use only in a root scope. A child copies its parent's count_ pointer, so at any depth it
    // leads straight to the root's field.
    std::size_t own_count_ = 1;
    std::size_t* count_;
    std::size_t node_limit_;
    std::size_t depth_limit_;
    std::size_t depth_ = 0;
    std::uint64_t next_index_ = 0;
};

// The root description of a build: key "@root", kind root, explicit, no content or messages.
template <class M>
UiDescription<M> root_description(std::vector<UiDescription<M>> children) {
    return UiDescription<M>{UiKey::root(),   UiNodeKind::Root,    true,         UiModifier{},
                            content::None{}, std::move(children), std::nullopt, std::nullopt};
}

}  // namespace drav_ui
