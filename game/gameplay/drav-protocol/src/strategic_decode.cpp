// The reading half of the strategic document: lanes into fixed arrays, ship maps, deployable
// arrays, then the checks in their fixed order and the value's own constructor.

#include "drav_protocol/strategic_codec.h"

#include "codec_support.h"
#include "drav_core/hex.h"
#include "replication_body.h"

namespace drav_protocol::strategic_decode {

using detail::E;
using detail::read_once;

// Packs the first count slots into the caller's array. The returned span points into out, so out
// has to live as long as the span is used.
cbor::Result<std::span<const StrategicShip>> DecodedShips::dense(
    std::array<StrategicShip, strategic::kMaxShips>& out) const noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        // An empty slot below count fails the whole list; it is not skipped, so ship indexes never
        // shift.
        if (!slots[i]) return std::unexpected(E::invalid("s"));
        out[i] = *slots[i];
    }
    return std::span<const StrategicShip>(out.data(), count);
}

namespace {

// The most bytes decode() accepts for a document, tested before the first read.
constexpr std::size_t kDocumentBound = 8192;
// The limit handed to read_map for keys, both in the document and in a ship map.
constexpr std::size_t kKeyBound = 16;
// Used for fields that travel as unsigned numbers but end up in 32-bit ones.
constexpr std::uint64_t kU32Max = 0xFFFFFFFF;
constexpr std::uint64_t kTimelineMax = 0x7FFFFFFFFFFFFFFF;

template <class T, std::size_t N>
using Lane = replication_body::Items<T, N>;

// One lane of at most N elements, each read by `read_item`; one more is Capacity.
template <class T, std::size_t N, class ReadItem>
cbor::Result<Lane<T, N>> lane(cbor::Decoder& d, ReadItem&& read_item) noexcept {
    // Elements land in a fixed array inside Lane with a count beside it, so nothing here is
    // allocated for a lane.
    Lane<T, N> out;
    // The callback ignores the decoder it is given, because read_item has already captured the
    // same one.
    DRAV_TRY(replication_body::read_items(d, out, [&](cbor::Decoder&) { return read_item(); }));
    return out;
}

template <std::size_t N>
using UnsignedLane = Lane<std::uint64_t, N>;
template <std::size_t N>
using SignedLane = Lane<std::int64_t, N>;
template <std::size_t N>
using FlagLane = Lane<bool, N>;
using IssuerLane = Lane<std::optional<StrategicActorId>, 2>;

// The maximum itself is accepted. A failed read passes on the decoder's error, while a number that
// is too large becomes invalid under the given name; nothing is clamped.
cbor::Result<std::uint64_t> bounded(cbor::Decoder& d, std::uint64_t max, std::string_view name) {
    const auto value = d.unsigned_integer();
    if (!value) return std::unexpected(value.error());
    if (*value > max) return std::unexpected(E::invalid(name));
    return *value;
}

// Reads 64 bits and then narrows, so a number such as 2^31 is reported as invalid instead of
// wrapping to a negative one.
cbor::Result<std::int32_t> signed32(cbor::Decoder& d, std::string_view name) {
    const auto value = d.integer();
    if (!value) return std::unexpected(value.error());
    if (*value < INT32_MIN || *value > INT32_MAX) return std::unexpected(E::invalid(name));
    return static_cast<std::int32_t>(*value);
}

// The length limit applies to the read; what makes a valid identifier is left to
// StrategicActorId::try_new, whose refusal is reported under the caller's name.
cbor::Result<StrategicActorId> actor_text(cbor::Decoder& d, std::string_view name) {
    const auto text = d.text(64);
    if (!text) return std::unexpected(text.error());
    const auto id = StrategicActorId::try_new(*text);
    if (!id) return std::unexpected(E::invalid(name));
    return *id;
}

// Exactly `N` unsigned values of at most `max` each; any other count is `name`.
template <std::size_t N>
cbor::Result<std::array<std::uint64_t, N>> fixed_unsigned(cbor::Decoder& d,
                                                          const std::array<std::uint64_t, N>& max,
                                                          std::string_view name) {
    std::array<std::uint64_t, N> out{};
    std::size_t count = 0;
    DRAV_TRY(cbor::read_array(d, [&](std::uint64_t index) -> cbor::Status {
        // Has to come before the element is read, since both out and max have only N entries.
        if (index >= N) return std::unexpected(E::invalid(name));
        DRAV_TRY_ASSIGN(out[index], bounded(d, max[index], name));
        count = index + 1;
        return {};
    }));
    // A short array ends the loop without an error, so the length is checked here: two elements
    // where three are due leave count at 2.
    if (count != N) return std::unexpected(E::invalid(name));
    return out;
}

// ---- Ship maps ----

enum ShipKey : std::uint8_t {
    // The enumerators double as indexes into kShipNames, kShipMax and the value table of
    // decode_ship. All of them must keep the same order, so a new key needs an entry at the same
    // place in both tables.
    kA,
    kT,
    kX,
    kZ,
    kE,
    kL,
    kR,
    kOc,
    kOm,
    kEr,
    kCi,
    kLs,
    kLp,
    kLr,
    kLc,
    kLx,
    kLl,
    kLo,
    kFl,
    kFc,
    kFa,
    kFx,
    kDc,
    // Not a key but the number of keys, so it has to stay last.
    kShipKeys,
};

// These names carry the "s." prefix used in error reports. The wire key is the part after it:
// "s.oc" stands for "oc".
constexpr std::string_view kShipNames[kShipKeys] = {
    "s.a",  "s.t",  "s.x",  "s.z",  "s.e",  "s.l",  "s.r",  "s.oc", "s.om", "s.er", "s.ci", "s.ls",
    "s.lp", "s.lr", "s.lc", "s.lx", "s.ll", "s.lo", "s.fl", "s.fc", "s.fa", "s.fx", "s.dc",
};

std::optional<ShipKey> find_ship_key(std::string_view key) noexcept {
    for (std::size_t i = 0; i < kShipKeys; ++i) {
        // Skips the two characters of the prefix before comparing.
        if (kShipNames[i].substr(2) == key) return static_cast<ShipKey>(i);
    }
    return std::nullopt;
}

// The largest wire value of each unsigned ship key; 0 marks the keys read otherwise.
constexpr std::uint64_t kShipMax[kShipKeys] = {
    0,    0xFF,  0,     0,     kU32Max, 0,     kU32Max, 0,     0xFF,  kU32Max, 0xFF, ~0ull,
    0xFF, ~0ull, ~0ull, ~0ull, ~0ull,   ~0ull, ~0ull,   ~0ull, ~0ull, ~0ull,   0,
};

// Reads one ship in three steps: the map is collected into optionals, the required keys are
// checked, and the fields are converted for StrategicShip::try_new. The keys may come in any order
// as far as these steps are concerned.
cbor::Result<StrategicShip> decode_ship(cbor::Decoder& d) noexcept {
    // One slot per key, indexed by ShipKey. Slots of the keys with their own case below stay
    // empty, because those values go into the typed optionals that follow.
    std::array<std::optional<std::uint64_t>, kShipKeys> u{};
    std::optional<StrategicActorId> actor;
    std::optional<std::int32_t> x, z;
    std::optional<bool> alive;
    std::optional<std::array<std::uint64_t, 3>> cells;
    std::optional<std::array<std::uint64_t, 4>> control;
    DRAV_TRY(cbor::read_map(d, kKeyBound, [&](std::string_view text) -> cbor::Result<bool> {
        const auto key = find_ship_key(text);
        // An unknown key is handed back to read_map as not consumed, and no slot changes.
        if (!key) return false;
        const std::string_view name = kShipNames[*key];
        switch (*key) {
            case kA:
                return read_once(actor, name, [&] { return actor_text(d, name); });
            case kX:
                return read_once(x, name, [&] { return signed32(d, name); });
            case kZ:
                return read_once(z, name, [&] { return signed32(d, name); });
            case kL:
                return read_once(alive, name, [&] { return d.boolean(); });
            case kOc:
                return read_once(cells, name, [&] {
                    // Three cells, each limited to 32 bits on the wire.
                    return fixed_unsigned<3>(d, {kU32Max, kU32Max, kU32Max}, name);
                });
            case kDc:
                return read_once(control, name, [&] {
                    // In the writer's order: a 32-bit revision, an 8-bit status and two
                    // identifiers with the full 64-bit range.
                    return fixed_unsigned<4>(d, {kU32Max, 0xFF, ~0ull, ~0ull}, name);
                });
            default:
                // Every remaining key is a plain unsigned number and differs only in its limit.
                // For "t" the limit is 0xFF, so 255 passes and 256 is refused. A key that needs
                // other treatment must get its own case, or its 0 in kShipMax would become a real
                // limit.
                return read_once(u[*key], name, [&] { return bounded(d, kShipMax[*key], name); });
        }
    }));
    // The eight required keys, tested in a fixed order, so a ship lacking several reports the
    // first one listed here. The dereferences below depend on these tests.
    if (!actor) return std::unexpected(E::missing("s.a"));
    if (!u[kT]) return std::unexpected(E::missing("s.t"));
    if (!x) return std::unexpected(E::missing("s.x"));
    if (!z) return std::unexpected(E::missing("s.z"));
    if (!u[kE]) return std::unexpected(E::missing("s.e"));
    if (!alive) return std::unexpected(E::missing("s.l"));
    if (!u[kR]) return std::unexpected(E::missing("s.r"));
    if (!cells) return std::unexpected(E::missing("s.oc"));

    // 32-bit amounts travel unsigned; one at 2^31 or above turns negative here and the ship's
    // constructor refuses it as a counter.
    const auto i32 = [](std::uint64_t v) { return static_cast<std::int32_t>(v); };
    StrategicShip::Fields f;
    f.actor = *actor;
    // The cast loses nothing, since the read already limited this key to 0xFF.
    f.team = static_cast<std::uint8_t>(*u[kT]);
    f.x = *x;
    f.z = *z;
    f.energy = i32(*u[kE]);
    f.alive = *alive;
    f.respawn_ticks = i32(*u[kR]);
    f.ordnance_cells = {i32((*cells)[0]), i32((*cells)[1]), i32((*cells)[2])};
    // The writer omits a zero mode and zero reserved energy, so a missing key means 0, not an
    // error.
    f.ordnance_service_mode = static_cast<std::uint8_t>(u[kOm].value_or(0));
    f.reserved_energy = i32(u[kEr].value_or(0));
    // Presence is kept apart from the value: a received 0 gives a committed cell 0, and only a
    // missing key leaves the field empty.
    if (u[kCi]) f.committed_cell = static_cast<std::uint8_t>(*u[kCi]);
    // Both sides are optional, so a missing key carries over as an empty field without a test.
    f.pending_launch_sequence = u[kLs];
    if (u[kLp]) f.pending_launch_payload = static_cast<drav_gameplay::GuidedPayload>(*u[kLp]);
    f.pending_launch_requested_tick = u[kLr];
    f.pending_launch_commit_tick = u[kLc];
    f.pending_launch_expiry_tick = u[kLx];
    f.last_guided_launch_sequence = u[kLl];
    f.last_destruction_tick = u[kLo];
    f.last_flare_sequence = u[kFl];
    f.last_flare_commit_tick = u[kFc];
    f.active_flare_sequence = u[kFa];
    f.active_flare_expiry_tick = u[kFx];
    if (control) {
        const auto& c = *control;
        // 0 marks an absent identifier.
        f.deployable_control = StrategicDeployableControlResult{
            static_cast<std::uint32_t>(c[0]), static_cast<std::uint8_t>(c[1]),
            c[2] != 0 ? std::optional<std::uint64_t>(c[2]) : std::nullopt,
            c[3] != 0 ? std::optional<std::uint64_t>(c[3]) : std::nullopt};
    }
    // Rules that span several fields belong to try_new. Its reason is not passed on; any refusal
    // becomes invalid "s".
    const auto ship = StrategicShip::try_new(f);
    if (!ship) return std::unexpected(E::invalid("s"));
    return *ship;
}

// ---- Deployable arrays ----

constexpr std::string_view kDeployableNames[26] = {
    "deployable id",
    "deployable operator",
    "deployable team",
    "deployable configuration",
    "deployable position",
    "deployable position",
    "deployable position",
    "deployable yaw",
    "deployable supporting node",
    "deployable efficiency",
    "deployable lifecycle",
    "deployable pause",
    "deployable fabrication",
    "deployable fabrication required",
    "deployable health",
    "deployable maximum health",
    "deployable collision",
    "deployable commissioning",
    "deployable charge",
    "deployable capacity",
    "deployable cadence",
    "deployable target",
    "deployable aim yaw",
    "deployable aim pitch",
    "deployable fire sequence",
    "deployable cooldown",
};

// Reads the array that encode_deployable writes, using the element's index to pick the field. Too
// many elements, too few elements and a value out of range each give a different kind of error.
cbor::Result<StrategicDeployable> decode_deployable(cbor::Decoder& d) noexcept {
    StrategicDeployable::Fields f;
    std::size_t count = 0;
    DRAV_TRY(cbor::read_array(d, [&](std::uint64_t index) -> cbor::Status {
        // Guards the name table as well: index 26 would lie behind its last entry.
        if (index >= 26) return std::unexpected(E::malformed());
        const std::string_view name = kDeployableNames[index];
        // Accepts the full unsigned 32-bit range and then casts, so a number of 2^31 or above
        // becomes negative in the field and is left for StrategicDeployable::try_new to judge.
        const auto u32 = [&](std::int32_t& out) -> cbor::Status {
            const auto value = bounded(d, kU32Max, name);
            if (!value) return std::unexpected(value.error());
            out = static_cast<std::int32_t>(*value);
            return {};
        };
        // For unsigned targets of different widths. The caller passes the limit that fits the
        // target, and that limit is what keeps the cast from dropping bits.
        const auto narrow = [&](auto& out, std::uint64_t max) -> cbor::Status {
            const auto value = bounded(d, max, name);
            if (!value) return std::unexpected(value.error());
            // Since out is a reference, decltype(out) is a reference type; the reference has to be
            // stripped to name the value type for the cast.
            out = static_cast<std::remove_reference_t<decltype(out)>>(*value);
            return {};
        };
        // The case numbers follow the order of writes in encode_deployable and of entries in
        // kDeployableNames; the three must change together.
        switch (index) {
            case 0: {
                std::uint64_t id = 0;
                // Read as unsigned with the signed maximum as limit, so the cast to int64_t below
                // cannot produce a negative id.
                DRAV_TRY(narrow(id, kTimelineMax));
                f.id = static_cast<std::int64_t>(id);
                break;
            }
            case 1:
                DRAV_TRY_ASSIGN(f.operator_actor, actor_text(d, name));
                break;
            case 2:
                DRAV_TRY(narrow(f.team, 0xFF));
                break;
            case 3:
                DRAV_TRY(narrow(f.configuration, 0xFF));
                break;
            case 4:
            case 5:
            case 6:
                // Indexes 4, 5 and 6 become components 0, 1 and 2.
                DRAV_TRY_ASSIGN(f.position[index - 4], signed32(d, name));
                break;
            case 7:
                DRAV_TRY_ASSIGN(f.yaw, signed32(d, name));
                break;
            case 8:
                DRAV_TRY(narrow(f.supporting_node, 0xFFFF));
                break;
            case 9:
                DRAV_TRY(narrow(f.efficiency, 0xFFFF));
                break;
            case 10:
                DRAV_TRY(narrow(f.lifecycle, 0xFF));
                break;
            case 11:
                DRAV_TRY(narrow(f.pause, 0xFF));
                break;
            case 12:
                DRAV_TRY(u32(f.fabrication));
                break;
            case 13:
                DRAV_TRY(u32(f.fabrication_required));
                break;
            case 14:
                DRAV_TRY(u32(f.health));
                break;
            case 15:
                DRAV_TRY(u32(f.maximum_health));
                break;
            case 16:
                DRAV_TRY_ASSIGN(f.collision, d.boolean());
                break;
            case 17:
                DRAV_TRY(u32(f.commissioning));
                break;
            case 18:
                DRAV_TRY(u32(f.charge));
                break;
            case 19:
                DRAV_TRY(u32(f.capacity));
                break;
            case 20:
                DRAV_TRY(u32(f.cadence));
                break;
            case 21:
                // Null is a legal value here and means no target; anything else has to be an actor
                // identifier.
                if (d.take_null()) {
                    f.target.reset();
                } else {
                    DRAV_TRY_ASSIGN(f.target, actor_text(d, name));
                }
                break;
            case 22:
                DRAV_TRY_ASSIGN(f.aim_yaw, signed32(d, name));
                break;
            case 23:
                DRAV_TRY_ASSIGN(f.aim_pitch, signed32(d, name));
                break;
            case 24:
                DRAV_TRY_ASSIGN(f.fire_sequence, d.unsigned_integer());
                break;
            // Only index 25 gets here, because 0 to 24 have their own cases and 26 and above have
            // returned.
            default:
                DRAV_TRY(u32(f.cooldown));
                break;
        }
        // Updated after the element is stored, so count is always the number of elements read in
        // full.
        count = index + 1;
        return {};
    }));
    // With a short array, count is also the index of the first element that is missing: 24
    // elements report "deployable fire sequence".
    if (count < 26) return std::unexpected(E::missing(kDeployableNames[count]));
    // Checks across fields happen here, once all 26 are in place.
    const auto deployable = StrategicDeployable::try_new(f);
    if (!deployable) return std::unexpected(E::invalid("deployable"));
    return *deployable;
}

using DecodedDeployables = replication_body::Items<StrategicDeployable, strategic::kMaxDeployables>;

// ---- The document ----

struct Document {
    // Everything is optional so that a missing key can be told from a zero or empty one. The views
    // own no characters; the text behind them has to stay alive until decode() has built the match
    // from them.
    std::optional<std::string_view> r, rh, a;
    std::optional<std::uint64_t> t, q, p, w, x, o;
    std::optional<std::int64_t> sa, sb;
    // Up to 32 elements a lane, each still a full 64-bit number; the narrower limits of the fields
    // are applied in decode_sockets.
    std::optional<UnsignedLane<32>> so, ss, sc, sh, sd, sg, sr, sx;
    std::optional<FlagLane<32>> sp, se;
    std::optional<SignedLane<32>> su;
    std::optional<FlagLane<48>> e;
    std::optional<UnsignedLane<2>> ho, hh, ht, hc;
    // Read as signed because -1 means no socket in "of" and "dt". "dr" and "di" share the type,
    // and decode_designations refuses negative numbers there.
    std::optional<SignedLane<2>> of, dt, dr, di;
    std::optional<IssuerLane> du;
    // The lists below always exist, so these flags record that their keys were met. decode() tests
    // ships_seen, which tells a missing "s" from an empty one; "d" may be absent.
    std::optional<bool> ships_seen, deployables_seen;
    DecodedShips ships;
    DecodedDeployables deployables;
};

// Longer text is stopped at the read, and hex::is_text then checks what arrived against a length
// of 64. decode() builds its digests from this text without testing them again.
cbor::Result<std::string_view> hex64(cbor::Decoder& d, std::string_view name) {
    const auto text = d.text(64);
    if (!text) return std::unexpected(text.error());
    if (!drav_core::hex::is_text(*text, 64)) return std::unexpected(E::invalid(name));
    return *text;
}

// Sorts the map's values into doc and applies only the limits that concern a single value. Missing
// keys, equal lane lengths and relations between fields are left to the functions called
// afterwards, since other keys may still follow.
cbor::Status read_document(cbor::Decoder& d, Document& doc) noexcept {
    // N is deduced from the slot, so the field's type in Document alone sets how many elements a
    // lane may have.
    const auto unsigned_lane = [&]<std::size_t N>(std::optional<UnsignedLane<N>>& slot,
                                                  std::string_view key) {
        return read_once(slot, key, [&] {
            return lane<std::uint64_t, N>(d, [&] { return d.unsigned_integer(); });
        });
    };
    const auto signed_lane = [&]<std::size_t N>(std::optional<SignedLane<N>>& slot,
                                                std::string_view key) {
        return read_once(slot, key,
                         [&] { return lane<std::int64_t, N>(d, [&] { return d.integer(); }); });
    };
    const auto flag_lane = [&]<std::size_t N>(std::optional<FlagLane<N>>& slot,
                                              std::string_view key) {
        return read_once(slot, key, [&] { return lane<bool, N>(d, [&] { return d.boolean(); }); });
    };
    // The key serves as the error name too, so a too large "p" is reported as invalid "p".
    const auto scalar = [&](std::optional<std::uint64_t>& slot, std::string_view key,
                            std::uint64_t max) {
        return read_once(slot, key, [&] { return bounded(d, max, key); });
    };
    return cbor::read_map(d, kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "r")
            return read_once(doc.r, "r", [&]() -> cbor::Result<std::string_view> {
                const auto text = d.text(128);
                if (!text) return std::unexpected(text.error());
                // The built text is thrown away and only the view is kept. The test is still
                // needed, because decode() dereferences the same construction without a check.
                if (!ProtocolText<128>::try_new(*text)) return std::unexpected(E::invalid("r"));
                return *text;
            });
        if (key == "rh") return read_once(doc.rh, "rh", [&] { return hex64(d, "rh"); });
        if (key == "a") return read_once(doc.a, "a", [&] { return hex64(d, "a"); });
        if (key == "t") return scalar(doc.t, "t", ~0ull);
        if (key == "q") return scalar(doc.q, "q", ~0ull);
        // The phase may be 0 or 1; winner, victory reason and territory owner below go up to 2.
        // These limits also make the later casts to uint8_t exact.
        if (key == "p") return scalar(doc.p, "p", 1);
        if (key == "w") return scalar(doc.w, "w", 2);
        if (key == "x") return scalar(doc.x, "x", 2);
        if (key == "o") return scalar(doc.o, "o", 2);
        // Scores are the signed scalars of the document, with no limit besides the 64-bit range.
        if (key == "sa") return read_once(doc.sa, "sa", [&] { return d.integer(); });
        if (key == "sb") return read_once(doc.sb, "sb", [&] { return d.integer(); });
        if (key == "so") return unsigned_lane(doc.so, "so");
        if (key == "ss") return unsigned_lane(doc.ss, "ss");
        if (key == "sc") return unsigned_lane(doc.sc, "sc");
        if (key == "sh") return unsigned_lane(doc.sh, "sh");
        if (key == "sp") return flag_lane(doc.sp, "sp");
        if (key == "sd") return unsigned_lane(doc.sd, "sd");
        if (key == "se") return flag_lane(doc.se, "se");
        if (key == "sg") return unsigned_lane(doc.sg, "sg");
        if (key == "sr") return unsigned_lane(doc.sr, "sr");
        if (key == "sx") return unsigned_lane(doc.sx, "sx");
        if (key == "su") return signed_lane(doc.su, "su");
        if (key == "e") return flag_lane(doc.e, "e");
        if (key == "ho") return unsigned_lane(doc.ho, "ho");
        if (key == "hh") return unsigned_lane(doc.hh, "hh");
        if (key == "ht") return unsigned_lane(doc.ht, "ht");
        if (key == "hc") return unsigned_lane(doc.hc, "hc");
        if (key == "of") return signed_lane(doc.of, "of");
        if (key == "dt") return signed_lane(doc.dt, "dt");
        if (key == "dr") return signed_lane(doc.dr, "dr");
        if (key == "di") return signed_lane(doc.di, "di");
        if (key == "du")
            return read_once(doc.du, "du", [&] {
                return lane<std::optional<StrategicActorId>, 2>(
                    d, [&]() -> cbor::Result<std::optional<StrategicActorId>> {
                        // Null is an element of its own: it fills the place with an empty
                        // optional, so the second issuer keeps index 1 when the first is absent.
                        if (d.take_null()) return std::nullopt;
                        const auto id = actor_text(d, "du");
                        if (!id) return std::unexpected(id.error());
                        return *id;
                    });
            });
        if (key == "s")
            return read_once(doc.ships_seen, "s", [&]() -> cbor::Result<bool> {
                // The ships are written into doc directly and not returned, so the list starts
                // from an empty state here.
                doc.ships = {};
                DRAV_TRY(cbor::read_array(d, [&](std::uint64_t index) -> cbor::Status {
                    // Checked before the slot is used, since index addresses a fixed array.
                    if (index >= strategic::kMaxShips) return std::unexpected(E::capacity());
                    DRAV_TRY_ASSIGN(doc.ships.slots[index], decode_ship(d));
                    // Raised only after the ship has been decoded, so each slot below count is
                    // filled.
                    doc.ships.count = index + 1;
                    return {};
                }));
                return true;
            });
        if (key == "d")
            return read_once(doc.deployables_seen, "d", [&] {
                // Fills doc.deployables in place, with decode_deployable called for each element.
                return replication_body::read_items(d, doc.deployables, decode_deployable);
            });
        // As in decode_ship, false reports a key this reader does not know.
        return false;
    });
}

// Turns an absent optional into a missing-field error named after its key. Callers dereference the
// lane without another test once this has passed.
template <class L>
cbor::Status require(const std::optional<L>& lane, std::string_view key) {
    if (!lane) return std::unexpected(E::missing(key));
    return {};
}

// The socket lanes: all eleven, of one length, each element within its field; the number of
// sockets.
cbor::Result<std::size_t> decode_sockets(
    const Document& doc, std::array<StrategicSocketState, strategic::kMaxSockets>& table) {
    // All lanes are tested for presence before any length is compared, so a missing lane is
    // reported as missing and not as a mismatch.
    DRAV_TRY(require(doc.so, "so"));
    DRAV_TRY(require(doc.ss, "ss"));
    DRAV_TRY(require(doc.sc, "sc"));
    DRAV_TRY(require(doc.sh, "sh"));
    DRAV_TRY(require(doc.sp, "sp"));
    DRAV_TRY(require(doc.sd, "sd"));
    DRAV_TRY(require(doc.se, "se"));
    DRAV_TRY(require(doc.sg, "sg"));
    DRAV_TRY(require(doc.sr, "sr"));
    DRAV_TRY(require(doc.sx, "sx"));
    DRAV_TRY(require(doc.su, "su"));
    // The first lane sets the number of sockets and the other ten must match it. A lane holds at
    // most 32 elements, so the table must have room for that many.
    const std::size_t sockets = doc.so->count;
    for (const std::size_t count :
         {doc.ss->count, doc.sc->count, doc.sh->count, doc.sp->count, doc.sd->count, doc.se->count,
          doc.sg->count, doc.sr->count, doc.sx->count, doc.su->count}) {
        if (count != sockets) return std::unexpected(E::invalid("socket lanes"));
    }
    for (std::size_t i = 0; i < sockets; ++i) {
        // Turns columns back into rows: element i of every lane goes into the socket at index i.
        auto& s = table[i];
        // For fields that hold a 32-bit signed number. Up to 2^32 - 1 is accepted, and the upper
        // half of that range turns negative in the cast, as with the ship amounts.
        const auto counter = [&](const UnsignedLane<32>& lane, std::string_view key,
                                 std::int32_t& out) -> cbor::Status {
            if (lane.items[i] > kU32Max) return std::unexpected(E::invalid(key));
            out = static_cast<std::int32_t>(lane.items[i]);
            return {};
        };
        // Each limit has to come before its cast: without it an owner of 256 would be stored as 0.
        if (doc.so->items[i] > 2) return std::unexpected(E::invalid("so"));
        s.owner = static_cast<std::uint8_t>(doc.so->items[i]);
        if (doc.ss->items[i] > 0xFF) return std::unexpected(E::invalid("ss"));
        s.structure = static_cast<std::uint8_t>(doc.ss->items[i]);
        if (doc.sc->items[i] > 0xFFFF) return std::unexpected(E::invalid("sc"));
        s.construction = static_cast<std::uint16_t>(doc.sc->items[i]);
        DRAV_TRY(counter(*doc.sh, "sh", s.health));
        s.powered = doc.sp->items[i];
        DRAV_TRY(counter(*doc.sd, "sd", s.cooldown_ticks));
        s.relay_shield_eligible = doc.se->items[i];
        DRAV_TRY(counter(*doc.sg, "sg", s.relay_shield_health));
        DRAV_TRY(counter(*doc.sr, "sr", s.relay_shield_reboot_ticks));
        DRAV_TRY(counter(*doc.sx, "sx", s.relay_shield_recharge_delay_ticks));
        const std::int64_t support = doc.su->items[i];
        // Allows -1 for none and the range of uint16_t for a socket number; -2 or 65536 is
        // refused.
        if (support < -1 || support > 0xFFFF) return std::unexpected(E::invalid("su"));
        // For -1 the field is not touched, so table must arrive with its support sockets empty;
        // decode() passes a freshly initialised one.
        if (support >= 0) s.relay_shield_support_socket = static_cast<std::uint16_t>(support);
    }
    return sockets;
}

// The hangar lanes: four, of exactly two elements.
cbor::Result<std::array<StrategicHangarState, 2>> decode_hangars(const Document& doc) {
    DRAV_TRY(require(doc.ho, "ho"));
    DRAV_TRY(require(doc.hh, "hh"));
    DRAV_TRY(require(doc.ht, "ht"));
    DRAV_TRY(require(doc.hc, "hc"));
    // The lane type already stops a third element at the read, so this test catches lanes with
    // none or one.
    for (const std::size_t count : {doc.ho->count, doc.hh->count, doc.ht->count, doc.hc->count}) {
        if (count != 2) return std::unexpected(E::invalid("hangar lanes"));
    }
    std::array<StrategicHangarState, 2> hangars{};
    for (std::size_t i = 0; i < 2; ++i) {
        if (doc.ho->items[i] > 2) return std::unexpected(E::invalid("ho"));
        if (doc.hh->items[i] > kU32Max) return std::unexpected(E::invalid("hh"));
        if (doc.ht->items[i] > 2) return std::unexpected(E::invalid("ht"));
        if (doc.hc->items[i] > 0xFFFF) return std::unexpected(E::invalid("hc"));
        // Filled by position: owner, health, capture team, capture progress. The order has to
        // follow the members of StrategicHangarState.
        hangars[i] = {static_cast<std::uint8_t>(doc.ho->items[i]),
                      static_cast<std::int32_t>(doc.hh->items[i]),
                      static_cast<std::uint8_t>(doc.ht->items[i]),
                      static_cast<std::uint16_t>(doc.hc->items[i])};
    }
    return hangars;
}

// The designation lanes: each optional, two elements when present.
cbor::Result<std::array<StrategicDesignation, 2>> decode_designations(const Document& doc) {
    // The lanes have different types, so the loop goes over pointers to their counts; an absent
    // lane gives a null pointer and is skipped.
    for (const std::size_t* count :
         {doc.dt ? &doc.dt->count : nullptr, doc.dr ? &doc.dr->count : nullptr,
          doc.di ? &doc.di->count : nullptr, doc.du ? &doc.du->count : nullptr}) {
        if (count && *count != 2) return std::unexpected(E::invalid("designation lanes"));
    }
    // The default values are what remains for each lane that is absent.
    std::array<StrategicDesignation, 2> designations{};
    for (std::size_t i = 0; i < 2; ++i) {
        auto& g = designations[i];
        if (doc.dt) {
            const std::int64_t socket = doc.dt->items[i];
            if (socket < -1 || socket > 0xFFFF) return std::unexpected(E::invalid("dt"));
            // With "dt" as [5, -1] the first designation gets socket 5 and the second stays empty.
            if (socket >= 0) g.socket = static_cast<std::uint16_t>(socket);
        }
        if (doc.dr) {
            const std::int64_t revision = doc.dr->items[i];
            if (revision < 0 || revision > static_cast<std::int64_t>(kU32Max))
                return std::unexpected(E::invalid("dr"));
            // Revision 0 is the writer's sign for none, so it leaves the field empty: [7, 0] gives
            // 7 and no value.
            if (revision > 0) g.request_revision = static_cast<std::uint32_t>(revision);
        }
        if (doc.di) {
            // No upper test is needed, because a signed number that is not negative fits the
            // unsigned tick.
            if (doc.di->items[i] < 0) return std::unexpected(E::invalid("di"));
            g.issued_tick = static_cast<std::uint64_t>(doc.di->items[i]);
        }
        // The lane's elements are optional themselves, so a null issuer is copied as an empty one.
        if (doc.du) g.issuer = doc.du->items[i];
    }
    return designations;
}

// The objective focus: optional, two sockets or none each when present.
cbor::Result<std::array<std::optional<std::uint16_t>, 2>> decode_focus(const Document& doc) {
    std::array<std::optional<std::uint16_t>, 2> focus{};
    // A missing key is the normal form of no focus at all, and both entries stay empty.
    if (!doc.of) return focus;
    if (doc.of->count != 2) return std::unexpected(E::invalid("of"));
    for (std::size_t i = 0; i < 2; ++i) {
        const std::int64_t socket = doc.of->items[i];
        // As in "dt", -1 means none and 0 is a real socket.
        if (socket < -1 || socket > 0xFFFF) return std::unexpected(E::invalid("of"));
        if (socket >= 0) focus[i] = static_cast<std::uint16_t>(socket);
    }
    return focus;
}

// The match's own fields, every one required but the scores.
cbor::Status require_match(const Document& doc) {
    // A document lacking several of these reports the first one in this order. decode()
    // dereferences all nine right after the call.
    if (!doc.r) return std::unexpected(E::missing("r"));
    if (!doc.rh) return std::unexpected(E::missing("rh"));
    if (!doc.a) return std::unexpected(E::missing("a"));
    if (!doc.t) return std::unexpected(E::missing("t"));
    if (!doc.q) return std::unexpected(E::missing("q"));
    if (!doc.p) return std::unexpected(E::missing("p"));
    if (!doc.w) return std::unexpected(E::missing("w"));
    if (!doc.x) return std::unexpected(E::missing("x"));
    if (!doc.o) return std::unexpected(E::missing("o"));
    return {};
}

}  // namespace

}  // namespace drav_protocol::strategic_decode

namespace drav_protocol::strategic_codec {

using detail::E;

// Works in stages: size checks, one pass over the bytes into a Document, then presence and lane
// checks, and last StrategicState::try_new. Each stage relies on the ones before it, and the first
// failure ends the call, so moving a check changes which error a faulty document reports.
cbor::Result<StrategicState> StrategicStateCodec::decode(
    std::span<const std::uint8_t> bytes) noexcept {
    using namespace strategic_decode;
    if (bytes.size() > kDocumentBound) return std::unexpected(E::capacity());
    if (bytes.empty()) return std::unexpected(E::unexpected_end());
    cbor::Decoder d(bytes);
    Document doc;
    DRAV_TRY(read_document(d, doc));
    // Bytes left over after the map make the document malformed, even if the map itself was read
    // without an error.
    if (!d.at_end()) return std::unexpected(E::malformed());

    // Value-initialised, so fields that decode_sockets leaves alone, such as an absent support
    // socket, hold their defaults.
    std::array<StrategicSocketState, strategic::kMaxSockets> socket_table{};
    std::size_t sockets = 0;
    DRAV_TRY_ASSIGN(sockets, decode_sockets(doc, socket_table));
    // Only presence is tested for the edges here. Their number is passed on as it came, up to the
    // 48 the lane can hold.
    DRAV_TRY(require(doc.e, "e"));
    std::array<StrategicHangarState, 2> hangars{};
    DRAV_TRY_ASSIGN(hangars, decode_hangars(doc));
    std::array<StrategicDesignation, 2> designations{};
    DRAV_TRY_ASSIGN(designations, decode_designations(doc));
    std::array<std::optional<std::uint16_t>, 2> focus{};
    DRAV_TRY_ASSIGN(focus, decode_focus(doc));

    // An empty ship list passes this test; only a document without the key fails.
    if (!doc.ships_seen) return std::unexpected(E::missing("s"));
    // The span below points into this array, so it has to stay in scope until the state has been
    // built.
    std::array<StrategicShip, strategic::kMaxShips> ship_table{};
    std::span<const StrategicShip> ships;
    DRAV_TRY_ASSIGN(ships, doc.ships.dense(ship_table));
    // Has to come before the match is built, which dereferences these optionals.
    DRAV_TRY(require_match(doc));

    // The text and digest constructions are dereferenced without a test because read_document has
    // already checked the same strings. Absent scores become 0, matching the writer, which leaves
    // zero scores out.
    const StrategicState::Match match{
        .ruleset_version = *ProtocolText<128>::try_new(*doc.r),
        .ruleset_digest = *Sha256Digest::try_new(*doc.rh),
        .arena_gameplay = *Sha256Digest::try_new(*doc.a),
        .tick = *doc.t,
        .last_command_sequence = *doc.q,
        .phase = static_cast<std::uint8_t>(*doc.p),
        .winner = static_cast<std::uint8_t>(*doc.w),
        .victory_reason = static_cast<std::uint8_t>(*doc.x),
        .territory_owner = static_cast<std::uint8_t>(*doc.o),
        .team_a_score = doc.sa.value_or(0),
        .team_b_score = doc.sb.value_or(0),
        .hangars = hangars,
        .designations = designations,
        .objective_focus = focus,
    };
    // Takes the match, sockets, edges, ships and deployables together, so this is the first point
    // where one part can be compared with another. Sockets and edges are passed with their real
    // counts, not the capacity of their arrays.
    const auto state =
        StrategicState::try_new(match, {socket_table.data(), sockets},
                                {doc.e->items.data(), doc.e->count}, ships, doc.deployables.view());
    // The reason for a refusal is not passed on; the caller sees one error for the state as a
    // whole.
    if (!state) return std::unexpected(E::invalid("strategic state"));
    return *state;
}

}  // namespace drav_protocol::strategic_codec
