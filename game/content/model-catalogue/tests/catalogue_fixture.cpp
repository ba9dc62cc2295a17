/*
 * Renders catalogue documents as JSON text from parts that tests can edit one at a time. Builders
 * produce a valid family or motion, a test changes a field, and the document's render calls down
 * through models, families and motion to write the whole text. Numbers and a few other values are
 * spliced in exactly as stored, which lets a test write a wrong type or an odd spelling. Paths and
 * most digests are put in quotes on the way out.
 */
#include "catalogue_fixture.h"

#include "drav_core/hex.h"
#include "drav_core/sha256.h"

#include <algorithm>

namespace drav_model_catalogue::testing {

namespace {
// Does no escaping, so text holding a quote or a backslash would break the surrounding JSON.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}
}  // namespace

// Hashes the label's own characters, so the same label gives the same digest wherever it is used.
std::string digest_of(const std::string& label) {
    return drav_core::hex::lower(drav_core::sha256::digest(label));
}

// inputBytes and format go in raw, so format must carry its own quotes, and extra must begin with
// a comma because it follows the last member directly.
std::string ModelJson::render() const {
    return "{\"path\":" + quoted(path) + ",\"inputBytes\":" + input_bytes +
           ",\"sha256\":" + quoted(sha256) + ",\"format\":" + format + extra + "}";
}

ModelJson glb(const std::string& path) {
    return ModelJson{path, "100", digest_of(path), "\"glb\"", ""};
}

// Tiers, counts, stops and bounds are written raw; paths and digests are quoted. The arrays have
// fixed sizes, so a test cannot drop a carrier or a transition through this type.
std::string MotionJson::render() const {
    std::string out = "{\"format\":" + quoted(format) + ",\"carriers\":[";
    for (std::size_t c = 0; c < 2; ++c) {
        const CarrierJson& x = carriers[c];
        out += (c ? "," : "");
        out += "{\"path\":" + quoted(x.path) + ",\"sha256\":" + quoted(x.sha256) +
               ",\"sourceTier\":" + x.source_tier + ",\"collapseCount\":" + x.collapse_count +
               ",\"scheduleSha256\":" + quoted(x.schedule) +
               ",\"companionSha256\":" + quoted(x.companion) + "}";
    }
    out += "],\"transitions\":[";
    for (std::size_t t = 0; t < 3; ++t) {
        const TransitionJson& x = transitions[t];
        out += (t ? "," : "");
        out += "{\"sourceTier\":" + x.source_tier + ",\"targetTier\":" + x.target_tier +
               ",\"carrier\":" + x.carrier + ",\"targetStop\":" + x.target_stop +
               ",\"rootMotionBound\":" + x.bound + ",\"proofSha256\":" + quoted(x.proof) + "}";
    }
    return out + "]}";
}

// Top-level members are gathered in a list and joined at the end, so that reorder_keys can reverse
// them; nested objects keep their order.
std::string FamilyJson::render() const {
    std::vector<std::string> members;
    members.push_back("\"format\":" + quoted(format));
    members.push_back("\"coordinateSpace\":" + quoted(coordinate_space));
    std::string m = "\"models\":[";
    for (std::size_t k = 0; k < 3; ++k) {
        m += (k ? "," : "");
        m += "{\"path\":" + quoted(models[k].path) + ",\"sha256\":" + quoted(models[k].sha256) +
             ",\"vertices\":" + models[k].vertices + ",\"triangles\":" + models[k].triangles + "}";
    }
    members.push_back(m + "]");
    std::string t = "\"tiers\":[";
    for (std::size_t k = 0; k < 2; ++k) {
        t += (k ? "," : "");
        t += "{\"parentSha256\":" + quoted(tiers[k].parent) +
             ",\"rootDisplacementBound\":" + tiers[k].bound +
             ",\"correspondenceSha256\":" + quoted(tiers[k].correspondence);
        // The companion is raw JSON, so a digest must be stored already quoted, as ship_family
        // does. When it is absent the key is left out altogether.
        if (tiers[k].companion) t += ",\"companionSha256\":" + *tiers[k].companion;
        t += "}";
    }
    members.push_back(t + "]");
    members.push_back("\"bounds\":{\"minimum\":[" + minimum[0] + "," + minimum[1] + "," +
                      minimum[2] + "],\"maximum\":[" + maximum[0] + "," + maximum[1] + "," +
                      maximum[2] + "]}");
    members.push_back("\"policy\":{\"enterPixels\":" + enter + ",\"exitPixels\":" + exit +
                      ",\"transitionSeconds\":" + seconds + "}");
    members.push_back("\"authority\":" + authority);
    if (motion) members.push_back("\"motion\":" + motion->render());
    if (reorder_keys) std::reverse(members.begin(), members.end());
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
        out += (i ? "," : "") + members[i];
    return out + "}";
}

// Digests are copied from the family as they stand now, so a digest edited before this call
// changes in both places, and one edited after it differs between family and catalogue. The order
// is tiers, then carriers, and is not sorted.
std::vector<ModelJson> FamilyJson::catalogue_models() const {
    std::vector<ModelJson> out;
    for (const FamilyModelJson& model : models) {
        out.push_back(ModelJson{model.path, "100", model.sha256, "\"glb\"", ""});
    }
    if (motion) {
        for (const CarrierJson& carrier : motion->carriers) {
            out.push_back(ModelJson{carrier.path, "100", carrier.sha256, "\"glb\"", ""});
        }
    }
    return out;
}

FamilyJson static_family(const std::string& stem) {
    FamilyJson family;
    // Vertices and triangles for each tier, both falling from the full model down: 100, 60, 30 and
    // 150, 80, 20.
    const char* counts[3][2] = {{"100", "150"}, {"60", "80"}, {"30", "20"}};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string path = stem + "/tier" + std::to_string(k) + ".glb";
        family.models[k] = {path, digest_of(path), counts[k][0], counts[k][1]};
    }
    for (std::size_t k = 0; k < 2; ++k) {
        // Each reduced tier names the digest of the model one step finer: tiers[0] points at
        // models[0] and tiers[1] at models[1]. The parent is a copy, so changing a model's digest
        // later breaks the link.
        family.tiers[k] = {family.models[k].sha256, k == 0 ? "0.25" : "1.5",
                           digest_of(stem + "/correspondence" + std::to_string(k)), std::nullopt};
    }
    return family;
}

FamilyJson ship_family(const std::string& stem) {
    FamilyJson family = static_family(stem);
    // Replaces the static authority with raw JSON; the manifest digest is that of a label, not of
    // a file's contents.
    family.authority = "{\"kind\":\"ship-render-v1\",\"manifestPath\":\"" + stem +
                       "/ship.runtime.json\",\"manifestSha256\":\"" +
                       digest_of(stem + "/manifest") +
                       "\",\"artifactID\":\"a1b2c3\",\"resourceID\":\"hull\"}";
    for (std::size_t k = 0; k < 2; ++k) {
        family.tiers[k].companion = quoted(digest_of(stem + "/companion" + std::to_string(k)));
    }
    return family;
}

MotionJson motion_for(const std::string& stem) {
    MotionJson motion;
    const std::string collapse[2] = {"10", "6"};
    for (std::size_t c = 0; c < 2; ++c) {
        const std::string path = stem + "/carrier" + std::to_string(c) + ".glb";
        motion.carriers[c] = {path,
                              digest_of(path),
                              std::to_string(c),
                              collapse[c],
                              digest_of(path + "/schedule"),
                              digest_of(path + "/companion")};
    }
    // Each transition uses the carrier whose source tier matches its own. Carrier 0 stops at 4 on
    // the way to tier 1 and at its full collapse count of 10 for tier 2; carrier 1 runs to its
    // full count of 6.
    motion.transitions[0] = {"0", "1", "0", "4", "0.5", digest_of(stem + "/proof0")};
    motion.transitions[1] = {"0", "2", "0", "10", "2.0", digest_of(stem + "/proof1")};
    motion.transitions[2] = {"1", "2", "1", "6", "0.75", digest_of(stem + "/proof2")};
    return motion;
}

std::string DocumentJson::render() const {
    std::string out = "{\"schema\":" + schema + ",\"models\":[";
    for (std::size_t i = 0; i < models.size(); ++i)
        out += (i ? "," : "") + models[i].render();
    out += "]";
    // An unset list omits the key, while an empty list writes an empty array, so a test can try
    // either form.
    if (families) {
        out += ",\"progressiveFamilies\":[";
        for (std::size_t i = 0; i < families->size(); ++i) {
            out += (i ? "," : "") + (*families)[i].render();
        }
        out += "]";
    }
    return out + "}";
}

DocumentJson document_with(const std::vector<FamilyJson>& families) {
    DocumentJson document;
    for (const FamilyJson& family : families) {
        for (ModelJson& model : family.catalogue_models())
            document.models.push_back(model);
    }
    // decode refuses paths out of byte order, and std::unique below drops neighbours alone, so the
    // sort has to come first. If two entries share a path but differ elsewhere, which one survives
    // is not specified.
    std::sort(document.models.begin(), document.models.end(),
              [](const ModelJson& a, const ModelJson& b) { return a.path < b.path; });
    // A path shared by two families (a fault some tests build) is listed once.
    document.models.erase(
        std::unique(document.models.begin(), document.models.end(),
                    [](const ModelJson& a, const ModelJson& b) { return a.path == b.path; }),
        document.models.end());
    // Set even for an empty argument, so the key is then written with an empty array.
    document.families = families;
    return document;
}

}  // namespace drav_model_catalogue::testing
