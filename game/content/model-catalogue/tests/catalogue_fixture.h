#pragma once
// Catalogue documents built from editable parts: every field is kept as the JSON text it is
// written with, so a test changes one spelling and renders the whole document again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drav_model_catalogue::testing {

// Lower-case SHA-256 of a label: distinct, valid digests for fixtures.
std::string digest_of(const std::string& label);

struct ModelJson {
    std::string path;
    std::string input_bytes = "100";
    std::string sha256;
    std::string format = "\"glb\"";
    std::string extra;  // appended raw members, e.g. ",\"x\":1"

    std::string render() const;
};
// A GLB model whose digest is digest_of(path).
ModelJson glb(const std::string& path);

struct FamilyModelJson {
    std::string path;
    std::string sha256;
    std::string vertices;
    std::string triangles;
};

struct TierJson {
    std::string parent;
    std::string bound;
    std::string correspondence;
    std::optional<std::string> companion;  // raw JSON value; absent when empty
};

struct CarrierJson {
    std::string path;
    std::string sha256;
    std::string source_tier;
    std::string collapse_count;
    std::string schedule;
    std::string companion;
};

struct TransitionJson {
    std::string source_tier;
    std::string target_tier;
    std::string carrier;
    std::string target_stop;
    std::string bound;
    std::string proof;
};

struct MotionJson {
    std::string format = "drav-ordered-morph-family-v1";
    std::array<CarrierJson, 2> carriers;
    std::array<TransitionJson, 3> transitions;

    std::string render() const;
};

struct FamilyJson {
    std::string format = "drav-progressive-mesh-v1";
    std::string coordinate_space = "identity-node-object-v1";
    std::array<FamilyModelJson, 3> models;
    std::array<TierJson, 2> tiers;
    std::array<std::string, 3> minimum{"-1", "-2", "-3"};
    std::array<std::string, 3> maximum{"1", "2", "3"};
    std::string enter = "1.0";
    std::string exit = "2.0";
    std::string seconds = "0.25";
    std::string authority = "{\"kind\":\"static-render-v1\"}";
    std::optional<MotionJson> motion;
    bool reorder_keys = false;  // write the family's keys in reverse order

    std::string render() const;
    // The catalogue models the family (and its motion) names, as GLB entries.
    std::vector<ModelJson> catalogue_models() const;
};

// A valid static family over "<stem>/tier0.glb", "<stem>/tier1.glb", "<stem>/tier2.glb".
FamilyJson static_family(const std::string& stem);
// A valid ship family whose manifest is "<stem>/ship.runtime.json".
FamilyJson ship_family(const std::string& stem);
// Carriers "<stem>/carrier0.glb" (collapse 10) and "<stem>/carrier1.glb" (collapse 6), stops 4,
// 10 and 6.
MotionJson motion_for(const std::string& stem);

struct DocumentJson {
    std::string schema = "2";
    std::vector<ModelJson> models;
    std::optional<std::vector<FamilyJson>> families;

    std::string render() const;
};

// A schema-2 document holding the families and their models, sorted by path.
DocumentJson document_with(const std::vector<FamilyJson>& families);

}  // namespace drav_model_catalogue::testing
