/*
 * Builds the keys that identify UI nodes and formats keys and build errors as text. A key comes
 * from a caller's text, from a parent key and a name joined by a dot, from a node kind and index,
 * or is the fixed root key. Storage has a fixed capacity, and text that does not fit is refused,
 * not cut. Blank names are refused before anything is stored.
 */
#include "drav_ui/key.h"

#include "drav_core/utf8.h"

#include <fmt/format.h>

namespace drav_ui {

std::string_view kind_name(UiNodeKind kind) noexcept {
    switch (kind) {
        case UiNodeKind::Root:
            return "root";
        case UiNodeKind::Box:
            return "box";
        case UiNodeKind::Row:
            return "row";
        case UiNodeKind::FlowRow:
            return "flow-row";
        case UiNodeKind::Column:
            return "column";
        case UiNodeKind::ScrollColumn:
            return "scroll-column";
        case UiNodeKind::Stack:
            return "stack";
        case UiNodeKind::Text:
            return "text";
        case UiNodeKind::Image:
            return "image";
        case UiNodeKind::Line:
            return "line";
        case UiNodeKind::Lines:
            return "lines";
        case UiNodeKind::Spacer:
            return "spacer";
    }
    // Reached only by a value outside the enumerators above; without a default label the compiler
    // can warn when a new kind is left out.
    return "unknown";
}

std::string debug_string(const UiBuildError& error) {
    using K = UiBuildError::Kind;
    switch (error.kind) {
        case K::Capacity:
            return fmt::format("Capacity({})", error.capacity);
        case K::Modifier:
            return fmt::format("Modifier({})", debug_string(error.modifier));
        case K::BlankKey:
            return "BlankKey";
        case K::InvalidLimits:
            return "InvalidLimits";
        case K::NodeCapacity:
            return fmt::format("NodeCapacity {{ maximum: {} }}", error.maximum);
        case K::Depth:
            return fmt::format("Depth {{ maximum: {} }}", error.maximum);
        case K::InvalidImageSource:
            return "InvalidImageSource";
        case K::InvalidTextLines:
            return "InvalidTextLines";
        case K::InvalidTextSelection:
            return "InvalidTextSelection";
        case K::BlankAssetId:
            return "BlankAssetId";
        case K::InvalidLine:
            return "InvalidLine";
        case K::InvalidScrollExtent:
            return "InvalidScrollExtent";
    }
    return "UiBuildError";
}

// Empty text counts as blank, because the loop then finds nothing that is not white space.
bool is_blank(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto d = drav_core::utf8::decode_next(text);
        // Bytes that do not decode are not blank, so try_new goes on to the store and reports a
        // capacity error instead of BlankKey.
        if (!d) return false;
        if (!drav_core::utf8::is_white_space(d->scalar)) return false;
        text.remove_prefix(d->length);
    }
    return true;
}

std::expected<UiKey, UiBuildError> UiKey::try_new(std::string_view text) {
    if (is_blank(text)) return std::unexpected(UiBuildError::of(UiBuildError::Kind::BlankKey));
    UiKey key;
    // Text that is not UTF-8 cannot be stored either; it is refused with the same error.
    if (!key.text_.write_str(text)) return std::unexpected(UiBuildError::key_capacity());
    return key;
}

UiKey UiKey::root() {
    UiKey key;
    key.text_.write_str("@root");
    return key;
}

std::expected<UiKey, UiBuildError> UiKey::child(const UiKey& parent, std::string_view name) {
    if (is_blank(name)) return std::unexpected(UiBuildError::of(UiBuildError::Kind::BlankKey));
    const std::string_view base = parent.as_str();
    // The 1 is for the dot. "@root" with "list" needs 5 + 1 + 4 = 10 bytes and gives "@root.list".
    // Testing first avoids copying the parent for a key that cannot fit.
    if (base.size() + 1 + name.size() > kCapacity)
        return std::unexpected(UiBuildError::key_capacity());
    UiKey key = parent;
    if (!key.text_.write_str(".") || !key.text_.write_str(name))
        return std::unexpected(UiBuildError::key_capacity());
    return key;
}

std::expected<UiKey, UiBuildError> UiKey::automatic(UiNodeKind kind, std::uint64_t index) {
    UiKey key;
    // A flow row with index 3 gets "@flow-row:3". Changing a name in kind_name therefore changes
    // the automatic keys as well.
    if (!key.text_.write_fmt("@{}:{}", kind_name(kind), index))
        return std::unexpected(UiBuildError::key_capacity());
    return key;
}

std::string debug_string(const UiKey& key) {
    std::string out = "UiKey(\"";
    std::string_view text = key.as_str();
    while (!text.empty()) {
        const auto d = drav_core::utf8::decode_next(text);
        // The decoded value is used without a check, so this relies on the stored text being valid
        // UTF-8.
        const char32_t c = d->scalar;
        switch (c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                else
                    out.append(text.substr(0, d->length));
        }
        text.remove_prefix(d->length);
    }
    out += "\")";
    return out;
}

}  // namespace drav_ui
