// The test product: its script, its descriptor, and the executable run through the host's order
// of calls, with the transcript read by Python's json module.

#include "drav_test_product/test_product.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/drive_lifecycle.h"
#include "drav_test_product/test_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace test_product_test {

namespace {

using namespace drav_test_product;
using namespace drav_entry_abi;

// What one run of the executable left behind. lines keeps the raw key and value pairs printed by
// the Python helper, and the other members are filled from it. exit_code stays -1 until the
// helper's exit line has been parsed.
struct ProductRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> calls;  // "entry=status" in transcript order
    std::map<std::string, std::string> lines;
};

// Runs the executable through the Python helper, passing a transcript path and the NAME=value
// settings, and parses the helper's output. Each run gets its own temporary directory, so
// transcripts of different runs do not mix.
ProductRun run_product(const std::vector<std::string>& environment) {
    drav_test::TempDir dir;
    std::vector<std::string> args{DRAV_TEST_PRODUCT_EXE, dir.file("transcript.jsonl").string()};
    args.insert(args.end(), environment.begin(), environment.end());
    const auto result = drav_test::run_python("abi_test_product.py", args);
    // A fatal assertion needs a function returning void, so this check is non-fatal and parsing
    // goes on after a failure.
    EXPECT_EQ(result.status, 0) << result.err;
    ProductRun run;
    std::size_t start = 0;
    while (start < result.out.size()) {
        std::size_t end = result.out.find('\n', start);
        // A last line without a newline ends at the end of the text; start then moves past the
        // size and the loop stops.
        if (end == std::string::npos) end = result.out.size();
        const std::string line = result.out.substr(start, end - start);
        start = end + 1;
        // The key is one word, or three for "argument" and "action" lines and two for "call"
        // lines; the value (a JSON text for actions) is the rest of the line.
        const int key_words = line.starts_with("action ") || line.starts_with("argument ") ? 3
                              : line.starts_with("call ")                                  ? 2
                                                                                           : 1;
        // Finds the space that ends the key by stepping over one space per key word. For "action 5
        // 0 {...}" the three steps stop at positions 6, 8 and 10, so the key is "action 5 0" and
        // the rest is the value. Spaces inside the value are left alone.
        std::size_t space = 0;
        for (int word = 0; word < key_words && space != std::string::npos; ++word)
            space = line.find(' ', word == 0 ? 0 : space + 1);
        // A line with too few words has no value and is skipped, which also covers empty lines.
        if (space == std::string::npos) continue;
        run.lines[line.substr(0, space)] = line.substr(space + 1);
    }
    // If the helper printed no exit line, the lookup gives an empty string and stoi throws, so the
    // test fails instead of going on with -1.
    run.exit_code = std::stoi(run.lines["exit"]);
    // The helper passes both streams as hex, so newlines inside them cannot break its
    // one-line-per-key format.
    run.out = drav_test::text_from_hex(run.lines["stdout"]);
    run.err = drav_test::text_from_hex(run.lines["stderr"]);
    // The keys run from "call 0". The same index is the first number in "action" and "argument"
    // keys, with validate at 0, create at 1, initialize at 2 and the first update at 3.
    const int count = std::stoi(run.lines["lines"]);
    for (int i = 0; i < count; ++i)
        run.calls.push_back(run.lines["call " + std::to_string(i)]);
    return run;
}

using Calls = std::vector<std::string>;

TEST(TestProductExecutable, DefaultRunIsCreateInitializeThreeUpdatesShutdownDestroy) {
    const auto run = run_product({});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.calls, (Calls{"validate=0", "create=0", "initialize=0", "update=0", "update=0",
                                "update=0", "shutdown=0", "destroy=0"}));
    // Call 5 is the third update, where the product itself asks for the exit once its default
    // number of updates is reached.
    EXPECT_EQ(run.lines.at("action 5 0"),
              R"({"action":"exit","reason":"updates","handed_over":true})");
    // Time advances by a sixtieth per update: call 3 is the first update at 1/60, and call 5 is
    // the third at 3/60 = 0.05.
    EXPECT_EQ(run.lines.at("argument 3 time"), "0.016666666666666666");
    EXPECT_EQ(run.lines.at("argument 5 time"), "0.05");
    // Delta is a float widened for printing, so its text differs from that of the double time. The
    // two updates are compared with each other instead of with a literal.
    EXPECT_EQ(run.lines.at("argument 4 delta"), run.lines.at("argument 3 delta"));
    EXPECT_EQ(run.out,
              "[test-product] entry=validate status=0\n[test-product] entry=create status=0\n"
              "[test-product] entry=initialize status=0\n[test-product] entry=update status=0\n"
              "[test-product] entry=update status=0\n[test-product] entry=update status=0\n"
              "[test-product] entry=shutdown status=0\n[test-product] entry=destroy status=0\n");
    EXPECT_EQ(run.err, "");
}

// The scripted code and the entry's status are separate numbers: code 7 reaches the error line and
// the action, while update returns status 4. No further update follows, but shutdown and destroy
// still run.
TEST(TestProductExecutable, FailingSecondUpdateExitsOneAndPrintsTheErrorLine) {
    const auto run = run_product({"DRAV_TEST_PRODUCT_SCRIPT=update@2=fail:7"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "[product-product-error] code=7\n");
    EXPECT_EQ(run.calls, (Calls{"validate=0", "create=0", "initialize=0", "update=0", "update=4",
                                "shutdown=0", "destroy=0"}));
    // Call 4 is the second update, after validate, create, initialize and the first update.
    EXPECT_EQ(run.lines.at("action 4 0"), R"({"action":"fail","code":7})");
    EXPECT_NE(run.out.find("[test-product] entry=update status=4\n"), std::string::npos);
}

TEST(TestProductExecutable, KindTwoWithInputIsRefusedByValidation) {
    // This flag value carries the 0x prefix, while DescriptorVariations passes flags without it,
    // so both spellings are exercised.
    const auto run = run_product({"DRAV_TEST_PRODUCT_KIND=2", "DRAV_TEST_PRODUCT_FLAGS=0x1"});
    EXPECT_EQ(run.exit_code, 1);
    // A refused descriptor ends the run before create, so there is no application to shut down or
    // destroy.
    EXPECT_EQ(run.calls, (Calls{"validate=1"}));
    EXPECT_EQ(run.out, "[test-product] entry=validate status=1\n");
}

TEST(TestProductExecutable, DescriptorVariations) {
    struct Case {
        std::vector<std::string> environment;
        std::string validate;
    };
    // Flags are read as hexadecimal even without a prefix: 40 means 0x40, which is 64, and 1000
    // means 0x1000, which is 4096. The refused rows are well formed as text, so it is validation
    // that turns them down.
    const Case cases[] = {
        {{"DRAV_TEST_PRODUCT_KIND=2", "DRAV_TEST_PRODUCT_FLAGS=40"}, "validate=0"},
        {{"DRAV_TEST_PRODUCT_FLAGS=1000"}, "validate=0"},  // audio: the placeholder audio table
        {{"DRAV_TEST_PRODUCT_FLAGS=800000"}, "validate=1"},
        {{"DRAV_TEST_PRODUCT_IDENTITY=Upper"}, "validate=1"},
        {{"DRAV_TEST_PRODUCT_KIND=3"}, "validate=1"},
    };
    for (const auto& c : cases) {
        const auto run = run_product(c.environment);
        // Fatal, because calls[0] is read next and a run stopped before validation has no calls.
        ASSERT_FALSE(run.calls.empty()) << c.environment[0];
        EXPECT_EQ(run.calls[0], c.validate) << c.environment[0];
        // An accepted descriptor runs the whole lifecycle and exits 0, while a refused one exits
        // 1.
        EXPECT_EQ(run.exit_code, c.validate == "validate=0" ? 0 : 1) << c.environment[0];
    }
}

// Items for the same entry run in script order, so the second number of an action key follows
// their order in the script. The two log items become "2 0" and "2 1", and the two update items
// become "3 0" and "3 1".
TEST(TestProductExecutable, ScriptedActionsAreRecorded) {
    const auto run =
        run_product({"DRAV_TEST_PRODUCT_SCRIPT=initialize=log:1:[smoke] phase=start;"
                     "initialize=log:1:;update@1=read-content:2;update@1=exit"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The exit request ends the run after the first update.
    EXPECT_EQ(run.calls, (Calls{"validate=0", "create=0", "initialize=0", "update=0", "shutdown=0",
                                "destroy=0"}));
    EXPECT_EQ(run.lines.at("action 2 0"), R"({"action":"log","level":1,"result":"ok"})");
    // The second log item has an empty text. The refusal is recorded as the action's result and
    // does not fail initialize, so the run still exits 0.
    EXPECT_EQ(run.lines.at("action 2 1"),
              R"({"action":"log","level":1,"result":"host log message is invalid"})");
    // Missing content is an ordinary answer, recorded as absent with length 0, and the update goes
    // on to its next action.
    EXPECT_EQ(run.lines.at("action 3 0"),
              R"({"action":"read-content","content":2,"result":"absent","length":0})");
    // A scripted exit has no reason field, unlike the exit the product requests after its own
    // number of updates.
    EXPECT_EQ(run.lines.at("action 3 1"), R"({"action":"exit","handed_over":true})");
}

// Call 1 is create. The read is made by the recording entry before the application is constructed,
// through the host table that create receives, and its action must still land in the line of
// create.
TEST(TestProductExecutable, CreateReadsContentThroughTheTableItIsHanded) {
    const auto run = run_product({"DRAV_TEST_PRODUCT_SCRIPT=create=read-content:2"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.lines.at("action 1 0"),
              R"({"action":"read-content","content":2,"result":"absent","length":0})");
}

TEST(TestProductExecutable, APhysicsWorldNeedsTheHostsPhysics) {
    // The fake host has no physics group.
    const auto run = run_product({"DRAV_TEST_PRODUCT_SCRIPT=initialize=physics-world"});
    // The unavailable world is a recorded result and not a failure, so the run completes normally.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.lines.at("action 2 0"), R"({"action":"physics-world","result":"Unavailable"})");
}

// An exception becomes status 5 with one line on stderr, and how far the run goes depends on where
// it was thrown. After a failing initialize there are no updates, but shutdown and destroy follow.
// A script that does not parse fails create itself, so there is no application and nothing comes
// after it. The recording entry ignores such a script, which is why the error appears once.
TEST(TestProductExecutable, ExceptionsAndBadScripts) {
    struct Case {
        const char* script;
        Calls calls;
        std::string err;
    };
    const Case cases[] = {
        {"destroy=throw",
         {"validate=0", "create=0", "initialize=0", "update=0", "update=0", "update=0",
          "shutdown=0", "destroy=5"},
         "[product-product-exception] entry=destroy what=scripted throw entry=destroy call=1\n"},
        {"initialize=throw",
         {"validate=0", "create=0", "initialize=5", "shutdown=0", "destroy=0"},
         "[product-product-exception] entry=initialize what=scripted throw entry=initialize "
         "call=1\n"},
        {"update=jump",
         {"validate=0", "create=5"},
         "[product-product-exception] entry=create what=DRAV_TEST_PRODUCT_SCRIPT item 1 "
         "\"update=jump\": unknown action \"jump\"\n"},
    };
    for (const auto& c : cases) {
        const auto run = run_product({std::string("DRAV_TEST_PRODUCT_SCRIPT=") + c.script});
        EXPECT_EQ(run.exit_code, 1) << c.script;
        EXPECT_EQ(run.calls, c.calls) << c.script;
        EXPECT_EQ(run.err, c.err) << c.script;
    }
}

TEST(TestProductExecutable, MalformedDescriptorVariablesStopBeforeValidation) {
    const auto run = run_product({"DRAV_TEST_PRODUCT_KIND=x"});
    // Exit code 2 sets a malformed variable apart from a refused descriptor or a failed entry,
    // which exit with 1. The transcript has no calls, since the run stops before validate.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(run.err,
              "[test-product] error=DRAV_TEST_PRODUCT_KIND \"x\" is not a decimal 32-bit number\n");
}

TEST(TestProductScript, Parsing) {
    // The text has eight pieces between semicolons, one of them empty. Empty pieces are skipped,
    // which leaves the seven items checked below.
    const auto items = parse_script(
        "update@3=fail:7;;initialize=log:2:a:b;shutdown=exit;"
        "create=throw;update=read-content:2;create=read-content:2;initialize=physics-world");
    ASSERT_TRUE(items.has_value()) << items.error();
    ASSERT_EQ(items->size(), 7u);
    EXPECT_EQ((*items)[0].entry, "update");
    EXPECT_EQ((*items)[0].call, 3u);
    EXPECT_EQ((*items)[0].action, ScriptItem::Action::Fail);
    EXPECT_EQ((*items)[0].number, 7u);
    EXPECT_EQ((*items)[1].action, ScriptItem::Action::Log);
    EXPECT_EQ((*items)[1].number, 2u);
    // Only the first colon after the level separates, so the message keeps its own colons.
    EXPECT_EQ((*items)[1].text, "a:b");
    // An item without @n has call 0, which no numbered item can have because the count after @
    // starts at 1.
    EXPECT_EQ((*items)[1].call, 0u);
    EXPECT_EQ((*items)[2].action, ScriptItem::Action::Exit);
    EXPECT_EQ((*items)[3].action, ScriptItem::Action::Throw);
    EXPECT_EQ((*items)[4].action, ScriptItem::Action::ReadContent);
    EXPECT_EQ((*items)[5].entry, "create");
    EXPECT_EQ((*items)[5].action, ScriptItem::Action::ReadContent);
    EXPECT_EQ((*items)[6].action, ScriptItem::Action::PhysicsWorld);

    // The messages quote the item and its position counted from 1. Parsing stops at the first bad
    // item: "throw=throw;shutdown=fail:1" reports item 1 although the second is refused in the
    // next row. 4294967296 is 2 to the power 32, one more than a 32-bit code can hold. Exit and
    // physics-world need the host, so create and destroy refuse them.
    const std::pair<const char*, const char*> refused[] = {
        {"update", "DRAV_TEST_PRODUCT_SCRIPT item 1 \"update\": expected entry[@n]=action"},
        {"render=throw",
         "DRAV_TEST_PRODUCT_SCRIPT item 1 \"render=throw\": unknown entry \"render\""},
        {"update@0=throw",
         "DRAV_TEST_PRODUCT_SCRIPT item 1 \"update@0=throw\": the call after @ is not a number "
         "from 1"},
        {"throw=throw;shutdown=fail:1",
         "DRAV_TEST_PRODUCT_SCRIPT item 1 \"throw=throw\": unknown entry \"throw\""},
        {"update=throw;shutdown=fail:1",
         "DRAV_TEST_PRODUCT_SCRIPT item 2 \"shutdown=fail:1\": only initialize and update can "
         "fail with a code"},
        {"update=fail:4294967296",
         "DRAV_TEST_PRODUCT_SCRIPT item 1 \"update=fail:4294967296\": the failure code is not a "
         "32-bit number"},
        {"create=exit",
         "DRAV_TEST_PRODUCT_SCRIPT item 1 \"create=exit\": the action needs the host, which create "
         "does not have"},
        {"destroy=physics-world",
         "DRAV_TEST_PRODUCT_SCRIPT item 1 \"destroy=physics-world\": the action needs the host, "
         "which destroy does not have"},
        {"update=log:x",
         "DRAV_TEST_PRODUCT_SCRIPT item 1 \"update=log:x\": expected log:<level>:<text>"},
    };
    for (const auto& [script, error] : refused) {
        const auto parsed = parse_script(script);
        // Fatal, because error() may be called only on a result without a value.
        ASSERT_FALSE(parsed.has_value()) << script;
        EXPECT_EQ(parsed.error(), error);
    }
}

TEST(TestProductAudioScript, ItemsTheirRangesAndOptions) {
    // As in the other script, semicolons separate items and the empty piece is skipped. Commas
    // separate the fields of an item, so the position after at= uses colons. The options may come
    // in varying order after the three required fields.
    const auto items = parse_audio_script(
        "7,tone.wav,1-0,relative,loop,gain=0.5;;9,sounds/"
        "x.wav,3-5,pitch=2,generation=4,at=1:-2:3.5,"
        "stopped,pending;11,m.mp3,2-2,unavailable");
    ASSERT_TRUE(items.has_value()) << items.error();
    ASSERT_EQ(items->size(), 3u);
    const AudioScriptItem& tone = (*items)[0];
    EXPECT_EQ(tone.id, 7u);
    EXPECT_EQ(tone.asset, "tone.wav");
    EXPECT_EQ(tone.first, 1u);
    // The last update may be 0, below the first, as in 1-0. The first may not: 0-3 is among the
    // refused ranges below.
    EXPECT_EQ(tone.last, 0u);
    EXPECT_TRUE(tone.listener_relative);
    EXPECT_TRUE(tone.looping);
    // An item plays unless it says stopped, so no option is needed here.
    EXPECT_TRUE(tone.playing);
    EXPECT_EQ(tone.gain, 0.5f);
    // Residency is 0 without an option, 1 for pending and 2 for unavailable.
    EXPECT_EQ(tone.residency, 0u);
    const AudioScriptItem& x = (*items)[1];
    EXPECT_EQ(x.first, 3u);
    EXPECT_EQ(x.last, 5u);
    EXPECT_EQ(x.pitch, 2.0f);
    EXPECT_EQ(x.generation, 4u);
    EXPECT_TRUE(x.positioned);
    EXPECT_EQ(x.position[1], -2.0f);
    EXPECT_EQ(x.position[2], 3.5f);
    EXPECT_FALSE(x.playing);
    EXPECT_EQ(x.residency, 1u);
    EXPECT_EQ((*items)[2].residency, 2u);

    const std::pair<const char*, const char*> refused[] = {
        {"0,a.wav,1-0",
         "DRAV_TEST_PRODUCT_AUDIO item 1 \"0,a.wav,1-0\": the identity is not a "
         "number from 1"},
        {"1,a.wav",
         "DRAV_TEST_PRODUCT_AUDIO item 1 \"1,a.wav\": expected <id>,<asset>,<first>-"
         "<last>"},
        {"1,a.wav,0-3",
         "DRAV_TEST_PRODUCT_AUDIO item 1 \"1,a.wav,0-3\": expected <first>-<last> "
         "updates"},
        {"1,a.wav,1-0,loud",
         "DRAV_TEST_PRODUCT_AUDIO item 1 \"1,a.wav,1-0,loud\": unknown option "
         "\"loud\""},
        {"1,a.wav,1-0,at=1:2",
         "DRAV_TEST_PRODUCT_AUDIO item 1 \"1,a.wav,1-0,at=1:2\": expected "
         "at=<x>:<y>:<z>"},
    };
    for (const auto& [script, error] : refused) {
        const auto parsed = parse_audio_script(script);
        ASSERT_FALSE(parsed.has_value()) << script;
        EXPECT_EQ(parsed.error(), error);
    }
}

// The answer is looked up by the source's id and not by its asset. The helper gives every source
// the asset a.wav, yet id 5, scripted with b.wav, still gets its own state. An id missing from the
// script, such as 99, gets 0, the same as an item without an option.
TEST(TestProductAudioScript, TheResidencyAnswersAsScripted) {
    TestProductConfig config;
    config.audio = *parse_audio_script("4,a.wav,1-0,pending;5,b.wav,1-0,unavailable;6,c.wav,1-0");
    const TestApplication app(std::move(config));
    const auto source = [](std::uint64_t id) {
        return drav_audio::AudioSource(id, *drav_audio::AudioAssetLocator::try_new("a.wav"));
    };
    EXPECT_EQ(app.audio_residency(source(4)).state, 1u);
    EXPECT_EQ(app.audio_residency(source(5)).state, 2u);
    EXPECT_EQ(app.audio_residency(source(6)).state, 0u);
    EXPECT_EQ(app.audio_residency(source(99)).state, 0u);
}

// Checks the defaults without any environment variables and passes them, with the matching table,
// through the host's validation. Kind 1 must bring a presentation table, and flags of 0 must leave
// the audio table null.
TEST(TestProductDescriptor, DefaultsAndEncoding) {
    const TestProductDescriptor descriptor;
    const auto raw = descriptor.raw();
    // The record stores a length beside the text, so the string is built from both and does not
    // rely on a terminator.
    EXPECT_EQ(std::string(raw.identity, raw.identity_length), "drav-host-smoke");
    EXPECT_EQ(std::string(raw.display_name, raw.display_name_length), "Dravmark host smoke");
    EXPECT_EQ(raw.kind, 1u);
    EXPECT_EQ(raw.capability_flags, 0u);
    EntryConstructor constructor;
    const auto table = test_product_entry_table(&constructor, descriptor);
    EXPECT_EQ(dravApplicationEntryValidateV1(&raw, &table, kCapabilityAll), 0u);
    ASSERT_NE(table.presentation, nullptr);
    EXPECT_EQ(table.audio, nullptr);
    // The placeholders answer 1 until the pulls exist.
    EXPECT_EQ(table.presentation->composition(nullptr), 1u);
    EXPECT_EQ(table.presentation->lights(nullptr, nullptr), 1u);
}

// The same failure rule as for the executable, but driven inside the test process. The script must
// be in the environment before drive_lifecycle starts, because it is read during create.
TEST(DriveLifecycle, AFailedInitializeStillShutsDownAndDestroys) {
    ::setenv("DRAV_TEST_PRODUCT_SCRIPT", "initialize=fail:9", 1);
    const TestProductDescriptor descriptor;
    EntryConstructor constructor;
    FakeHostServices host;
    // Capture must start before the run, since the error line is printed while initialize fails.
    // Taking the captured text below also ends the capture.
    testing::internal::CaptureStderr();
    const auto report =
        drive_lifecycle(descriptor.raw(), test_product_entry_table(&constructor, descriptor), host);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[product-product-error] code=9\n");
    ::unsetenv("DRAV_TEST_PRODUCT_SCRIPT");
    std::vector<std::string> calls;
    for (const auto& call : report.calls)
        calls.push_back(call.entry + "=" + std::to_string(call.status));
    // Status 4 is the answer to a scripted failure, and code 9 shows only on stderr. Updates are
    // left out, but the application already exists, so shutdown and destroy must still follow.
    EXPECT_EQ(calls, (Calls{"validate=0", "create=0", "initialize=4", "shutdown=0", "destroy=0"}));
    EXPECT_FALSE(report.all_succeeded());
}

// With the update count set to 0 the product does not ask for an exit, so only the driver's
// max_updates can end the run.
TEST(DriveLifecycle, WithoutExitTheFrameLimitEndsTheRun) {
    ::setenv("DRAV_TEST_PRODUCT_UPDATES", "0", 1);
    const TestProductDescriptor descriptor;
    EntryConstructor constructor;
    FakeHostServices host;
    const auto report =
        drive_lifecycle(descriptor.raw(), test_product_entry_table(&constructor, descriptor), host,
                        {.max_updates = 5});
    ::unsetenv("DRAV_TEST_PRODUCT_UPDATES");
    // validate, create, initialize, five updates, shutdown, destroy
    ASSERT_EQ(report.calls.size(), 10u);
    // Calls 0 to 2 are validate, create and initialize, and calls 3 to 7 are the five updates, so
    // index 7 is the last update and 8 is shutdown.
    EXPECT_EQ(report.calls[7].entry, "update");
    EXPECT_EQ(report.calls[8].entry, "shutdown");
    EXPECT_TRUE(report.all_succeeded());
    // Shows that the frame limit ended the run: with an exit request the call count alone could
    // look the same.
    EXPECT_EQ(host.exit.requests, 0);
}

}  // namespace

}  // namespace test_product_test
