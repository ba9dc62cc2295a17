// The residency device service over a recording seam: what it refuses, the record it publishes
// (bytes checked against tools/oracles/abi_records.py), the order in which it hands devices
// back, its owner count and its device callbacks; and the headless host's promotion device.

#include "residency/desktop_residency.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "renderer/frame_context.h"
#include "residency/headless_residency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace desktop_residency_test {

namespace {

using namespace drav_native;
using drav_entry_abi::RawAudioPromotionTableV1;
using drav_entry_abi::RawModelPromotionTableV1;
using drav_entry_abi::RawResidencyBootstrapV1;

// Every call of the seam and of its devices' tables, in order.
std::vector<std::string> g_log;

// Keeps the context the service handed over, so that releasing the device can call back into its
// owner.
struct FakeModelDevice {
    ModelPromotionDeviceContext context;
};

// Gives back the owner reference taken in createModelPromotionDevice. Nothing is freed, because
// the device is a member of the seam.
void release_model(void* device) {
    g_log.push_back("release model");
    auto* model = static_cast<FakeModelDevice*>(device);
    model->context.release_owner(model->context.owner);
}

// The audio device holds no reference to the service, so releasing it leaves the owner count
// alone.
void release_audio(void*) {
    g_log.push_back("release audio");
}

// Only the release entry is filled in both tables: a test that reached another entry would call a
// null pointer. The tables' addresses also serve as identities when the published record is
// checked.
constexpr RawModelPromotionTableV1 kModelPromotion{{1, sizeof(RawModelPromotionTableV1)},
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   &release_model,
                                                   nullptr};
constexpr RawAudioPromotionTableV1 kAudioPromotion{{1, sizeof(RawAudioPromotionTableV1)},
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   &release_audio,
                                                   nullptr};

// Stands in for the graphics and audio side of the service. Its public fields choose what the next
// call returns and keep what the last binding received. A service holds pointers into this object,
// so the seam has to outlive it.
class RecordingResidency final : public ResidencySubsystems {
  public:
    bool make_device = true;
    std::int32_t idle_result = 0;
    std::int32_t release_result = 0;
    FakeModelDevice model;
    int audio_device = 0;
    const void* bound_material = nullptr;
    PrimaryPass* bound_pass = nullptr;

    void* createModelPromotionDevice(const ModelPromotionDeviceContext& context) override {
        // Logged before the refusal below, so a failed attempt still shows in the log.
        g_log.push_back("create model device");
        if (!make_device) return nullptr;
        model.context = context;
        // Every successful creation takes one reference, which release_model returns. Without it
        // the service would count no owner while its device was in use.
        context.retain_owner(context.owner);
        return &model;
    }
    void* createAudioPromotionDevice(AudioContext*) override {
        g_log.push_back("create audio device");
        return &audio_device;
    }
    const drav_entry_abi::RawModelPreparationTableV1* model_preparation_table() override {
        // A made-up address that is compared but never read. It and the audio table's 0x4000 stay
        // in the record when its bytes are checked, while the real pointers are replaced.
        return reinterpret_cast<const drav_entry_abi::RawModelPreparationTableV1*>(0x1000);
    }
    const RawModelPromotionTableV1* model_promotion_table() override { return &kModelPromotion; }
    const drav_entry_abi::RawAudioPreparationTableV1* audio_preparation_table() override {
        return reinterpret_cast<const drav_entry_abi::RawAudioPreparationTableV1*>(0x4000);
    }
    const RawAudioPromotionTableV1* audio_promotion_table() override { return &kAudioPromotion; }
    std::uint32_t bind_material_descriptor_set(PrimaryPass* pass, const void* material,
                                               ResidencyMaterialSet* out) override {
        bound_pass = pass;
        bound_material = material;
        *out = reinterpret_cast<ResidencyMaterialSet>(0x77);
        return 0;
    }
    std::int32_t release_material_descriptor_set(PrimaryPass*, ResidencyMaterialSet) override {
        // Zero means released; the abort test sets -1 to make the service's callback fail.
        return release_result;
    }
    std::int32_t wait_device_idle(renderer_context*) override { return idle_result; }
};

// Opaque tokens: the service only hands them on.
int g_application = 0;
int g_pass = 0;
int g_audio = 0;
RendererDeviceServices g_services{};

// The address of an int posing as a context. It can be compared and passed along, but reading
// through it would be invalid.
renderer_context* application() {
    return reinterpret_cast<renderer_context*>(&g_application);
}
PrimaryPass* pass() {
    return reinterpret_cast<PrimaryPass*>(&g_pass);
}
AudioContext* audio() {
    return reinterpret_cast<AudioContext*>(&g_audio);
}

class DesktopResidency : public testing::Test {
  protected:
    // The log is global and outlives the fixture, so entries from an earlier test would otherwise
    // be counted here.
    void SetUp() override { g_log.clear(); }
    // Passing null for the audio context gives a service without sound; the other arguments are
    // fixed.
    DesktopResidencyService* create(AudioContext* with_audio = audio()) {
        return desktopResidencyCreate(seam_, application(), &g_services, pass(), with_audio);
    }
    RecordingResidency seam_;
};

TEST_F(DesktopResidency, ANullAmongTheFirstThreeOrNoModelDeviceGivesNoService) {
    EXPECT_EQ(desktopResidencyCreate(seam_, nullptr, &g_services, pass(), audio()), nullptr);
    EXPECT_EQ(desktopResidencyCreate(seam_, application(), nullptr, pass(), audio()), nullptr);
    EXPECT_EQ(desktopResidencyCreate(seam_, application(), &g_services, nullptr, audio()), nullptr);
    EXPECT_TRUE(g_log.empty()) << "refused before any device is made";
    // This refusal comes later than the three above: the model device is tried first, and its
    // failure ends creation before an audio device is asked for.
    seam_.make_device = false;
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(g_log, std::vector<std::string>{"create model device"});
    EXPECT_EQ(desktopResidencyBootstrap(nullptr), nullptr);
    desktopResidencyReleaseBootstrap(nullptr);
    // Destroying nothing counts as done, so the result is 1, the same as for a service that really
    // went away.
    EXPECT_EQ(desktopResidencyDestroy(nullptr), 1);
}

TEST_F(DesktopResidency, TheRecordHoldsTheDesktopValues) {
    DesktopResidencyService* service = create();
    ASSERT_NE(service, nullptr);
    const RawResidencyBootstrapV1* record = desktopResidencyBootstrap(service);
    // The record is the service's own field, not a copy. The tests below rely on this when they
    // clear device pointers in it and expect the service to notice.
    ASSERT_EQ(record, &service->bootstrap);
    EXPECT_EQ(record->model_promotion, &kModelPromotion);
    EXPECT_EQ(record->model_promotion_device, &seam_.model);
    EXPECT_EQ(record->audio_promotion_device, &seam_.audio_device);
    EXPECT_EQ(seam_.model.context.owner, service);
    EXPECT_EQ(seam_.model.context.application, application());
    EXPECT_EQ(service->owners, 1u) << "the model device retains its owner";

    // The oracle's record carries recognisable pointers; ours are put in their place.
    RawResidencyBootstrapV1 bytes = *record;
    // Only the copy is altered; the service still needs its real pointers to release its devices
    // at the end.
    bytes.model_promotion = reinterpret_cast<const RawModelPromotionTableV1*>(0x2000);
    bytes.model_promotion_device = reinterpret_cast<void*>(0x3000);
    bytes.audio_promotion = reinterpret_cast<const RawAudioPromotionTableV1*>(0x5000);
    bytes.audio_promotion_device = reinterpret_cast<void*>(0x6000);
    const auto oracle = drav_test::run_python("abi_records.py", {"residency-bootstrap"});
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    // Comparing the whole struct as hex catches a moved field or a changed size as well as a wrong
    // value.
    EXPECT_EQ(drav_test::to_hex({reinterpret_cast<const std::uint8_t*>(&bytes), sizeof bytes}),
              drav_test::key_value_lines(oracle.out).at("hex"));
    // The owner count is still 1 here, yet destroying succeeds, because the devices left in the
    // record are released first.
    EXPECT_EQ(desktopResidencyDestroy(service), 1);
}

TEST_F(DesktopResidency, ReleaseBootstrapReleasesAudioThenModelAndNullsBoth) {
    DesktopResidencyService* service = create();
    ASSERT_NE(service, nullptr);
    // Drops the two creation entries, so that the log holds releases alone.
    g_log.clear();
    desktopResidencyReleaseBootstrap(service);
    EXPECT_EQ(g_log, (std::vector<std::string>{"release audio", "release model"}));
    EXPECT_EQ(service->bootstrap.audio_promotion_device, nullptr);
    EXPECT_EQ(service->bootstrap.model_promotion_device, nullptr);
    EXPECT_EQ(service->owners, 0u);
    // The first call nulled both fields, so a second one finds nothing to release and the log
    // stays at two entries.
    desktopResidencyReleaseBootstrap(service);
    EXPECT_EQ(g_log.size(), 2u) << "released once";
    EXPECT_EQ(desktopResidencyDestroy(service), 1);
}

TEST_F(DesktopResidency, ADeviceTheProductTookIsReleasedByItAlone) {
    DesktopResidencyService* service = create();
    ASSERT_NE(service, nullptr);
    // What install_residency does with the record: it takes both devices and clears the fields.
    RawResidencyBootstrapV1& record = service->bootstrap;
    // Saved before the field is cleared, as it is then the only way left to release the device.
    void* model = record.model_promotion_device;
    record.model_promotion_device = nullptr;
    record.audio_promotion_device = nullptr;
    g_log.clear();
    desktopResidencyReleaseBootstrap(service);
    EXPECT_TRUE(g_log.empty());
    // While the product holds the model device the service has an owner and stays.
    EXPECT_EQ(desktopResidencyDestroy(service), 0);
    EXPECT_EQ(service->owners, 1u);
    // The table pointer was not cleared, and the refused destroy kept the service alive, so the
    // record can still be read. This release takes the owner count from 1 to 0.
    record.model_promotion->release_device(model);
    EXPECT_EQ(g_log, std::vector<std::string>{"release model"});
    EXPECT_EQ(desktopResidencyDestroy(service), 1);
}

TEST_F(DesktopResidency, DestroyWithTwoOwnersKeepsTheService) {
    DesktopResidencyService* service = create(nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->bootstrap.audio_promotion_device, nullptr) << "no audio context";
    // Nothing could play a prepared sound, so the residency is given no audio table to decode.
    EXPECT_EQ(service->bootstrap.audio_preparation, nullptr);
    EXPECT_EQ(service->bootstrap.audio_promotion, nullptr);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "create audio device"), 0);
    const ModelPromotionDeviceContext& callbacks = seam_.model.context;
    // A second reference beside the one taken at creation, as a device with two users would hold.
    callbacks.retain_owner(callbacks.owner);
    EXPECT_EQ(service->owners, 2u);
    void* model = service->bootstrap.model_promotion_device;
    service->bootstrap.model_promotion_device = nullptr;  // held by the product
    EXPECT_EQ(desktopResidencyDestroy(service), 0);
    EXPECT_EQ(service->owners, 2u);
    // One reference goes back by hand and the other through the device's release, taking the count
    // from 2 to 1 to 0. Only then does destroying succeed.
    callbacks.release_owner(callbacks.owner);
    kModelPromotion.release_device(model);
    EXPECT_EQ(desktopResidencyDestroy(service), 1);
}

TEST_F(DesktopResidency, DeviceCallbacksGoThroughTheSeam) {
    DesktopResidencyService* service = create();
    ASSERT_NE(service, nullptr);
    const ModelPromotionDeviceContext& callbacks = seam_.model.context;
    // Both results count as retired work: the callback returns 0 for -4 as it does for 0. The next
    // test shows that -3 is fatal instead.
    for (const std::int32_t result : {0, -4}) {
        seam_.idle_result = result;
        EXPECT_EQ(callbacks.retire_work(callbacks.owner), 0) << result;
    }
    int material = 0;
    ResidencyMaterialSet set = nullptr;
    // The binding has to reach the seam with the pass given at creation, although the caller names
    // only the owner and the material.
    EXPECT_EQ(callbacks.bind_material(callbacks.owner, &material, &set), 0u);
    EXPECT_EQ(seam_.bound_material, &material);
    EXPECT_EQ(seam_.bound_pass, pass());
    EXPECT_NE(set, nullptr);
    // Takes the set by address so that it can be nulled, which leaves the caller no stale handle
    // to release again.
    callbacks.release_material(callbacks.owner, &set);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(desktopResidencyDestroy(service), 1);
}

TEST_F(DesktopResidency, AFailedRetirementOrMaterialReleaseAborts) {
    // The threadsafe style runs each death statement in a freshly started process. The abort
    // happens there, so this process keeps its service and can go on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DesktopResidencyService* service = create();
    ASSERT_NE(service, nullptr);
    const ModelPromotionDeviceContext callbacks = seam_.model.context;
    seam_.idle_result = -3;
    EXPECT_DEATH(callbacks.retire_work(callbacks.owner),
                 "\\[residency\\] device retirement failed: -3\n");
    seam_.release_result = -1;
    ResidencyMaterialSet set = reinterpret_cast<ResidencyMaterialSet>(0x77);
    EXPECT_DEATH(callbacks.release_material(callbacks.owner, &set),
                 "\\[residency\\] material descriptor retirement failed\n");
    // Both failing results are still set, but the fake device's release only drops its owner
    // reference and calls neither of the callbacks that abort.
    EXPECT_EQ(desktopResidencyDestroy(service), 1);
}

// ---- The headless host's device: promotions complete at once, nothing is uploaded.

TEST_F(DesktopResidency, TheHeadlessDeviceCompletesPromotionsAndKeepsItsOwnerUntilTheLast) {
    // Declared before the service is created, since the service works through it until it is
    // destroyed.
    HeadlessResidencySubsystems headless;
    renderer_context* context = application();
    DesktopResidencyService* service =
        desktopResidencyCreate(headless, context, &g_services, pass(), audio());
    ASSERT_NE(service, nullptr);
    const RawResidencyBootstrapV1& record = service->bootstrap;
    // An audio context was passed in, yet the record offers no audio, because this host makes no
    // audio device.
    EXPECT_EQ(record.audio_preparation, nullptr);
    EXPECT_EQ(record.audio_promotion_device, nullptr) << "no audio device";
    ASSERT_NE(record.model_preparation, nullptr);
    EXPECT_EQ(record.model_preparation->header.size, 120u);
    const RawModelPromotionTableV1& table = *record.model_promotion;
    // An 8-byte header and six 8-byte function pointers: 8 + 6 * 8 = 56.
    EXPECT_EQ(table.header.size, 56u);
    void* device = record.model_promotion_device;
    service->bootstrap.model_promotion_device = nullptr;  // the product takes it

    int preparation = 0;
    void* promotion = nullptr;
    // The preparation is just the address of an int, enough for a device that uploads nothing from
    // it.
    ASSERT_EQ(table.begin_promotion(device, &preparation, 5000, 1 << 20, 1 << 18, &promotion), 0u);
    // Starts at a value the step cannot leave behind by accident, so the zero below proves that it
    // was written.
    std::uint64_t used = 99;
    EXPECT_EQ(table.step_promotion(device, promotion, 4096, &used), 0u) << "resident at once";
    EXPECT_EQ(used, 0u) << "nothing uploaded";
    // The reservation of 5000 device bytes goes back whole: a budget never fills headless.
    EXPECT_EQ(table.resident_bytes(device, promotion), 0u);
    // The address is not null but is not the device that began the promotion. The call is refused
    // and the promotion stays usable for the lines below.
    EXPECT_EQ(table.step_promotion(&preparation, promotion, 4096, &used), 3u) << "foreign device";
    // The promotion holds its own reference to the device, so this release is not the last and the
    // service keeps its owner.
    table.release_device(device);
    EXPECT_EQ(service->owners, 1u) << "the promotion still holds the device";
    EXPECT_EQ(desktopResidencyDestroy(service), 0);
    // The device pointer is still valid here only because of that promotion. Destroying it drops
    // the last reference, which in turn releases the service's owner.
    table.destroy_promotion(device, promotion);
    EXPECT_EQ(service->owners, 0u);
    EXPECT_EQ(desktopResidencyDestroy(service), 1);
}

}  // namespace

}  // namespace desktop_residency_test
