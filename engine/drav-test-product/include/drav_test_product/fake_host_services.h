#pragma once
// Scripted, recording host functions for the services that product code uses today, over
// in-memory state. Each function can answer a chosen status or leave a malformed record; every
// call is counted. The object is the context of each group it fills.

#include "drav_entry_abi/abi_v1.h"
#include "drav_test_product/fake_text_measurement.h"
#include "drav_test_product/host_table_builder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drav_test_product {

class FakeHostServices {
  public:
    FakeHostServices();
    FakeHostServices(const FakeHostServices&) = delete;
    FakeHostServices& operator=(const FakeHostServices&) = delete;

    // Fills every group this fake has: the clock, content, input, preferences, logical
    // resources, log, wall clock, presentation surface, exit request, graphics settings, gameplay
    // recording, display metrics, lighting telemetry, resource grants, text measurement and
    // clipboard. The other groups stay as they are.
    void fill(HostTableBuilder& builder);
    // A builder of `size` bytes filled as above.
    HostTableBuilder table(std::uint32_t size = sizeof(drav_entry_abi::HostServicesTableV1));

    struct Clock {
        std::uint64_t now = 1'000'000'000;
        std::uint64_t step = 16'666'667;  // added after each reading
        int calls = 0;
    } clock;

    struct WallClock {
        std::int32_t status = 0;
        std::uint64_t seconds = 1'700'000'000;
        int calls = 0;
    } wall_clock;

    // The two-call reads of content and logical resources share these knobs.
    struct TwoCallScript {
        std::optional<std::int32_t> first_status;   // answer of the size call
        std::optional<std::int32_t> second_status;  // answer of the read call
        std::uint64_t second_length_extra = 0;      // added to the length the read call reports
        int calls = 0;
    };
    struct Content : TwoCallScript {
        std::map<std::uint32_t, std::string> items;
    } content;
    // The bytes of one resource file, shared and never changed in place: a host of the whole
    // package holds each file once however many fakes start over it, and a grant keeps the bytes
    // it was made over when the file is replaced.
    class FileBytes {
      public:
        // Implicit, so that a test assigns text, a file it read or bytes read once alike.
        FileBytes() = default;
        FileBytes(std::string bytes)
            : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
        FileBytes(const char* text) : FileBytes(std::string(text)) {}
        FileBytes(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
        const std::string& str() const;
        std::size_t size() const { return str().size(); }

      private:
        std::shared_ptr<const std::string> bytes_;
    };
    struct Resources : TwoCallScript {
        // Keyed by kind and locator; the empty locator stands for no locator.
        std::map<std::pair<std::uint32_t, std::string>, FileBytes> files;
        std::uint32_t last_kind = 0;
        std::optional<std::string> last_locator;
    } resources;

    // File read grants over resources.files.
    struct Grants {
        std::optional<std::int32_t> status;  // answer of the grant function, a live grant made
        // Malformed records: the grant is made, then these fields of the record are overwritten.
        std::optional<drav_entry_abi::RawHeaderV1> header;
        bool null_read = false;
        bool null_destroy = false;
        bool null_context = false;
        bool missing_file = false;                 // grants read as "no such file"
        std::uint64_t chunk_bytes = 4;             // bytes per chunk of a grant read
        std::optional<std::int32_t> read_status;   // answer of every grant read
        std::optional<std::uint64_t> read_length;  // out length of every grant read
        // Called with the chunk index before each chunk is copied, from the reading thread.
        void (*before_chunk)(void* context, std::uint64_t chunk) = nullptr;
        void* before_chunk_context = nullptr;
        int calls = 0;
        std::atomic<int> made{0};
        std::atomic<int> destroyed{0};  // by the product, through the record's destroy function
        std::atomic<int> reclaimed{0};  // by the fake, for records it left without destroy
        std::atomic<int> reads{0};
        std::atomic<int> cancel_checks{0};
    } grants;

    struct Preferences {
        std::map<std::string, std::string> values;
        bool persisted = true;  // false: writes answer "not persisted" and keep nothing
        std::optional<std::int32_t> first_status;
        std::optional<std::int32_t> second_status;
        std::uint64_t second_length_extra = 0;
        std::optional<std::int32_t> write_status;
        int read_calls = 0;
        int write_calls = 0;
    } preferences;

    struct LogRecord {
        std::uint32_t level;
        std::string category;
        std::string message;
    };
    struct Log {
        std::vector<LogRecord> records;
        std::optional<std::int32_t> status;
        // Lines whose message starts with this are refused (status -1); the others are kept.
        std::optional<std::string> refused_prefix;
        int calls = 0;
    } log;

    struct Input {
        std::int32_t status = 0;
        std::vector<unsigned char> record;  // 3568 bytes copied into the product's record
        int calls = 0;
    } input;

    struct Clipboard {
        std::string contents;
        std::optional<std::int32_t> write_status;
        std::optional<std::int32_t> read_status;
        std::optional<std::uint32_t> read_length;  // reported instead of the real length
        int write_calls = 0;
        int read_calls = 0;
    } clipboard;

    struct Exit {
        int requests = 0;
    } exit;

    template <class Record>
    struct RecordScript {
        std::int32_t status = 0;
        Record record{};
        int calls = 0;
    };
    RecordScript<drav_entry_abi::RawPresentationSurfaceV1> surface;
    RecordScript<drav_entry_abi::RawDisplayMetricsV1> metrics;
    RecordScript<drav_entry_abi::RawSceneMetricsV1> scene;  // all zero: the product reads none
    RecordScript<drav_entry_abi::RawLocalLightingTelemetryV1> telemetry;
    RecordScript<drav_entry_abi::RawGraphicsSettingsV1> graphics;
    RecordScript<drav_entry_abi::RawGameplayRecordingV1> recording;

    struct GraphicsSave {
        std::int32_t status = 1;
        std::uint32_t last_quality = 0;
        int calls = 0;
    } graphics_save;

    struct RecordingControl {
        std::int32_t start_status = 1;
        std::int32_t stop_status = 1;
        std::int32_t perform_status = 1;
        drav_entry_abi::RawGameplayRecordingRequestV1 last_request{};
        std::uint32_t last_action = 0;
        int start_calls = 0;
        int stop_calls = 0;
        int perform_calls = 0;
    } recording_control;

    ScriptedTextMeasurement text_measurement;

    // A valid input record {1, 3568} with nothing in it.
    static std::vector<unsigned char> empty_input_record();
};

}  // namespace drav_test_product
