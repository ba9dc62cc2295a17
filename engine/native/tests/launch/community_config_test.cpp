// The community configuration: the address grammar, the document parser (also against an
// independent Python reading of the same rules), loading, and the result words.

#include "drav_native/launch/community_config.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace community_config_test {

namespace {

using drav_native::CommunityClientConfig;

// Checks the reader of the community configuration at four levels: a bare address, a whole
// document as bytes, a file on disk, and the word that belongs to each result code. Documents are
// built as text and passed through one small helper, which lends the parser a throwaway result
// when a test asks just for the code. Fixed tables pin the limits and the precedence between
// errors. A run of random edits then compares the parser with a Python script, so a change to the
// rules has to be made in both places.
std::int32_t parse(const std::string& bytes, CommunityClientConfig* out = nullptr) {
    CommunityClientConfig scratch{};
    return communityClientConfigParse(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size(), out != nullptr ? out : &scratch);
}

// Both arguments go in raw, without quoting or escaping. A test can therefore place a malformed
// number, a quoted one or a control byte inside an otherwise valid document. The schema comes
// first here, so rows about member order write their own text.
std::string document(const std::string& url, const std::string& schema = "1") {
    return R"({"schemaVersion":)" + schema + R"(,"communityBaseUrl":")" + url + R"("})";
}

// Each address is judged twice, and the two answers may differ just for the http scheme. The
// scheme is matched in lower case, while upper case letters in the host are accepted. A port has
// to be 1 to 65535 in at most five digits' worth of text: 000443 is refused although its value is
// 443.
TEST(CommunityBaseUrl, Grammar) {
    struct Row {
        std::string url;
        int https_only;  // validBaseUrl without http
        int with_http;   // validBaseUrl with http
    };
    // A label may have 63 characters. The 64 character twin fails by that one character alone,
    // since both rows use the same short ending.
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253 characters,
    // the longest host accepted.
    const std::string host253 =
        label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    // The extra letter makes the last label 62 long, still within the label limit, so it is the
    // total of 254 that gets this host refused.
    const std::string host254 = host253 + "c";
    // The bracketed rows show that the inside is checked by its characters and length and not as a
    // full IPv6 address: 45 colons pass, 46 do not, a lone colon is too short, and hex digits
    // without a colon are refused.
    const Row rows[] = {
        {"https://community.example.test", 1, 1},
        {"https://community.example.test:443", 1, 1},
        {"https://a", 1, 1},
        {"https://a-b.c-d", 1, 1},
        {"https://A1.B2", 1, 1},
        {"http://community.example.test", 0, 1},
        {"ftp://community.example.test", 0, 0},
        {"HTTPS://community.example.test", 0, 0},
        {"https://", 0, 0},
        {"https://community.example.test/", 0, 0},
        {"https://community.example.test/api", 0, 0},
        {"https://community.example.test?x=1", 0, 0},
        {"https://community.example.test#top", 0, 0},
        {"https://user@community.example.test", 0, 0},
        {"https://community example.test", 0, 0},
        {"https://community.example.test:0", 0, 0},
        {"https://community.example.test:1", 1, 1},
        {"https://community.example.test:65535", 1, 1},
        {"https://community.example.test:65536", 0, 0},
        {"https://community.example.test:000443", 0, 0},
        {"https://community.example.test:", 0, 0},
        {"https://community.example.test:4a", 0, 0},
        {"https://a:1:2", 0, 0},
        {"https://" + label63 + ".test", 1, 1},
        {"https://" + label64 + ".test", 0, 0},
        {"https://-a.test", 0, 0},
        {"https://a-.test", 0, 0},
        {"https://a..test", 0, 0},
        {"https://.a.test", 0, 0},
        {"https://a.test.", 0, 0},
        {"https://a_b.test", 0, 0},
        {"https://" + host253, 1, 1},
        {"https://" + host254, 0, 0},
        {"https://[::1]", 1, 1},
        {"https://[::1]:8443", 1, 1},
        {"https://[2001:db8::ff00:42:8329]", 1, 1},
        {"https://[abcd]", 0, 0},  // no colon
        {"https://[:]", 0, 0},     // one character
        {"https://[" + std::string(45, ':') + "]", 1, 1},
        {"https://[" + std::string(46, ':') + "]", 0, 0},
        {"https://[::g]", 0, 0},
        {"https://[::1", 0, 0},
        {"https://[::1]x", 0, 0},
        {"https://[::1]:", 0, 0},
        {"https://[::1]:70000", 0, 0},
    };
    // The address is passed as pointer and length, so the function judges exactly these bytes, and
    // the last argument switches http on.
    for (const Row& row : rows) {
        EXPECT_EQ(validBaseUrl(row.url.data(), row.url.size(), 0), row.https_only) << row.url;
        EXPECT_EQ(validBaseUrl(row.url.data(), row.url.size(), 1), row.with_http) << row.url;
    }
    EXPECT_EQ(validBaseUrl(nullptr, 0, 1), 0);
}

// An address given explicitly may use http, unlike one in a document, where the same scheme gives
// -5. It arrives as a C string, and null is answered like an empty one.
TEST(CommunityBaseUrl, ExplicitAddress) {
    EXPECT_EQ(communityClientConfigValidExplicitBaseUrl("http://127.0.0.1:8080"), 1);
    EXPECT_EQ(communityClientConfigValidExplicitBaseUrl("https://community.example.test"), 1);
    EXPECT_EQ(communityClientConfigValidExplicitBaseUrl(""), 0);
    EXPECT_EQ(communityClientConfigValidExplicitBaseUrl(nullptr), 0);
    EXPECT_EQ(communityClientConfigValidExplicitBaseUrl("https://x/"), 0);
    const std::string overlong = "http://" + std::string(1018, 'a');  // 1025 bytes
    EXPECT_EQ(communityClientConfigValidExplicitBaseUrl(overlong.c_str()), 0);
}

// Four outcomes are told apart: 0 for an accepted document, -3 for text that breaks the document
// rules, -4 for a well-formed schema number other than 1, and -5 for a string that was read but is
// not an acceptable https address.
TEST(CommunityConfigParse, Documents) {
    struct Row {
        const char* name;
        std::string bytes;
        std::int32_t code;
    };
    const std::string ok = "https://community.example.test";
    // The order of checks decides the code. A bad address ends the parse at once with -5, whatever
    // follows it. A malformed number such as 01 also ends it at once with -3, but an unsupported
    // number is held back: schema 2 followed by a bad address gives -5. 4294967295 still fits 32
    // bits and gives -4, one more gives -3. The NUL row passes its length of 20 explicitly, as the
    // literal would otherwise be cut at that byte.
    const Row rows[] = {
        {"minimal", document(ok), 0},
        {"members in the other order",
         R"({"communityBaseUrl":"https://community.example.test","schemaVersion":1})", 0},
        {"separators everywhere",
         " \t\r\n{ \"schemaVersion\" \t: 1 ,\r\n\"communityBaseUrl\" : \"" + ok + "\" }\n\t ", 0},
        {"empty", "", -3},
        {"blank only", "   ", -3},
        {"not an object", "[]", -3},
        {"empty object", "{}", -3},
        {"one member", R"({"schemaVersion":1})", -3},
        {"address only", R"({"communityBaseUrl":"https://a"})", -3},
        {"a third member", R"({"schemaVersion":1,"communityBaseUrl":"https://a","x":1})", -3},
        {"member twice", R"({"schemaVersion":1,"schemaVersion":1,"communityBaseUrl":"https://a"})",
         -3},
        {"trailing comma", R"({"schemaVersion":1,"communityBaseUrl":"https://a",})", -3},
        {"text after the brace", document(ok) + "x", -3},
        {"second object", document(ok) + "{}", -3},
        {"form feed is not a separator", "\f" + document(ok), -3},
        {"schema 01", document(ok, "01"), -3},
        {"schema 0 alone is a number", document(ok, "0"), -4},
        {"schema 2", document(ok, "2"), -4},
        {"schema 4294967295", document(ok, "4294967295"), -4},
        {"schema 4294967296", document(ok, "4294967296"), -3},
        {"schema -1", document(ok, "-1"), -3},
        {"schema +1", document(ok, "+1"), -3},
        {"schema 1.0", document(ok, "1.0"), -3},
        {"schema 1e0", document(ok, "1e0"), -3},
        {"schema as a string", document(ok, "\"1\""), -3},
        {"schema true", document(ok, "true"), -3},
        {"bytes end after the number", R"({"schemaVersion":1)", -3},
        {"address http", document("http://community.example.test"), -5},
        {"address with a path", document(ok + "/"), -5},
        {"address with an escape", document("https:\\/\\/a"), -3},
        {"address with a tab", document("https://a\tb"), -3},
        {"address with UTF-8", document("https://caf\xC3\xA9.test"), -3},
        {"address not a string", R"({"schemaVersion":1,"communityBaseUrl":1})", -3},
        {"unterminated address", R"({"schemaVersion":1,"communityBaseUrl":"https://a)", -3},
        {"key with an escape", R"({"schema\u0056ersion":1,"communityBaseUrl":"https://a"})", -3},
        {"key in other case", R"({"SchemaVersion":1,"communityBaseUrl":"https://a"})", -3},
        {"single quotes", R"({'schemaVersion':1,'communityBaseUrl':'https://a'})", -3},
        {"comment", "/*x*/" + document(ok), -3},
        {"nested value", R"({"schemaVersion":{},"communityBaseUrl":"https://a"})", -3},
        {"NUL byte inside", std::string("{\"schemaVersion\":1,\0", 20), -3},
        // The address is judged where it is read.
        {"bad address then a bad schema", R"({"communityBaseUrl":"https://a/","schemaVersion":2})",
         -5},
        {"bad address then junk", R"({"communityBaseUrl":"https://a/"} junk)", -5},
        {"bad address then a duplicate",
         R"({"communityBaseUrl":"https://a/","communityBaseUrl":"https://a"})", -5},
        {"bad address then an unknown key", R"({"communityBaseUrl":"https://a/","x":1})", -5},
        {"bad address and nothing more", R"({"communityBaseUrl":"https://a/")", -5},
        {"a bad schema before a bad address",
         R"({"schemaVersion":01,"communityBaseUrl":"https://a/"})", -3},
        {"an unknown key before a bad address", R"({"x":1,"communityBaseUrl":"https://a/"})", -3},
        {"an unsupported schema before a bad address",
         R"({"schemaVersion":2,"communityBaseUrl":"https://a/"})", -5},
        {"good address then junk", R"({"communityBaseUrl":"https://a","schemaVersion":1} x)", -3},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parse(row.bytes), row.code) << row.name;
}

// The caller's record must stay as it was after a failure, so it is filled with recognisable
// values first and compared after two different failures.
TEST(CommunityConfigParse, OutputOnlyOnSuccess) {
    CommunityClientConfig out{};
    out.schema_version = 77;
    std::strcpy(out.base_url, "untouched");
    // The address in this document is good and is read without complaint before the schema is
    // refused. A parser that wrote members straight into the result would already have replaced
    // the text by then.
    EXPECT_EQ(parse(document("https://a", "2"), &out), -4);
    EXPECT_EQ(parse(document("https://a/"), &out), -5);
    EXPECT_EQ(out.schema_version, 77U);
    EXPECT_STREQ(out.base_url, "untouched");
    ASSERT_EQ(parse(document("https://community.example.test:8443"), &out), 0);
    EXPECT_EQ(out.schema_version, 1U);
    EXPECT_STREQ(out.base_url, "https://community.example.test:8443");
    EXPECT_EQ(communityClientConfigParse(nullptr, 3, &out), -3);
    EXPECT_EQ(communityClientConfigParse(reinterpret_cast<const std::uint8_t*>("{}"), 2, nullptr),
              -3);
}

// Trailing blanks are separators, so they change the size of the document and nothing else about
// it.
TEST(CommunityConfigParse, SizeBounds) {
    const std::string base = document("https://community.example.test");
    // The document is 71 bytes long, so 4025 blanks bring it to the limit of 4096. One more blank
    // gives -2, a code about size that is separate from the syntax code -3.
    const std::string exact = base + std::string(4096 - base.size(), ' ');
    EXPECT_EQ(parse(exact), 0);
    EXPECT_EQ(parse(exact + " "), -2);
}

// Mutations of a few seeds, each judged by this parser and by the Python reading of the rules.
TEST(CommunityConfigParse, AgreesWithTheOracle) {
    // The seeds start from different verdicts: two are accepted, one has an unsupported schema and
    // one a bad address. Small edits then land near several of the borders between codes.
    const std::vector<std::string> seeds = {
        document("https://community.example.test"),
        R"({"communityBaseUrl":"https://[::1]:8443","schemaVersion":1})",
        " {\"schemaVersion\" : 2 , \"communityBaseUrl\" : \"https://a-b.c\" } ",
        document("https://a/b"),
    };
    // The characters are mostly ones the rules care about: brackets, quotes, separators, digits
    // and address punctuation. The last three are a DEL, a control byte and the first byte of an
    // unfinished UTF-8 sequence.
    const std::string alphabet = "{}[]\":,01289 \t\r\n/\\.-:[]@?#abxsS\x7f\x01\xc3";
    // The seed is fixed and the numbers are used through a plain remainder, not a standard
    // distribution, whose results may differ between libraries. A failing input number therefore
    // means the same input on the next run.
    std::mt19937 random(15);
    // The unedited seeds are judged too, which makes 3004 inputs in all.
    std::vector<std::string> inputs = seeds;
    for (int i = 0; i < 3000; ++i) {
        std::string text = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        // Testing for an empty text protects the remainder in the next step from a division by
        // zero, should a very short seed be added.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    // The new byte goes in front of the chosen position, so an insertion can land
                    // before the first byte but not after the last.
                    text.insert(text.begin() + static_cast<long>(at), c);
                    break;
                default:
                    text.erase(at, 1);
                    break;
            }
        }
        inputs.push_back(text);
    }
    // Inputs can contain line breaks and other control bytes. Written as hex they take one line
    // each, which keeps the script's answers in step with the inputs.
    std::string stdin_text;
    for (const auto& input : inputs)
        stdin_text += drav_test::to_hex(drav_test::as_span(input)) + '\n';
    const auto oracle = drav_test::run_python("launch_community_config.py", {}, stdin_text);
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::vector<int> codes;
    std::size_t start = 0;
    // The script's output is read as one integer per line, each line ended by a line break, in the
    // order of the inputs.
    while (start < oracle.out.size()) {
        const std::size_t end = oracle.out.find('\n', start);
        codes.push_back(std::stoi(oracle.out.substr(start, end - start)));
        start = end + 1;
    }
    // The counts must match before the next loop uses one index for both lists.
    ASSERT_EQ(codes.size(), inputs.size());
    int accepted = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(parse(inputs[i]), codes[i]) << "input " << i << ": " << inputs[i];
        accepted += codes[i] == 0 ? 1 : 0;
    }
    // If the edits broke nearly everything, the two readers could agree just by refusing. At least
    // 11 accepted inputs are needed for the comparison to say something about valid documents.
    EXPECT_GT(accepted, 10) << "the mutations should keep some documents valid";
}

// A missing file has the positive code 1, apart from the negative codes for a file that is there
// but cannot be used. A launch can thus tell no configuration from a bad one.
TEST(CommunityConfigLoad, Files) {
    drav_test::TempDir dir;
    dir.write("ok.json", document("https://community.example.test"));
    dir.write("empty.json", "");
    // The blanks alone are already one over the 4096 limit, so the file is too large although its
    // content would parse.
    dir.write("large.json", document("https://a") + std::string(4097, ' '));
    std::filesystem::create_directories(dir.file("folder.json"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The loader
    // has to answer with an error instead of waiting.
    ASSERT_EQ(::mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
    // This regular file serves as a folder in the path of the last row. The lookup then fails for
    // another reason than a missing name, and the expected answer is io-error, not not-found.
    dir.write("file", "x");
    struct Row {
        const char* name;
        std::int32_t code;
        const char* word;
    };
    const Row rows[] = {
        {"ok.json", 0, "ok"},
        {"missing.json", 1, "not-found"},
        {"empty.json", -3, "invalid-json"},
        {"large.json", -2, "too-large"},
        {"folder.json", -1, "io-error"},
        {"fifo.json", -1, "io-error"},
        {"file/below.json", -1, "io-error"},
    };
    for (const Row& row : rows) {
        CommunityClientConfig out{};
        const std::int32_t code = communityClientConfigLoadFile(dir.file(row.name).c_str(), &out);
        EXPECT_EQ(code, row.code) << row.name;
        EXPECT_STREQ(communityClientConfigResultName(code), row.word) << row.name;
    }
    CommunityClientConfig out{};
    EXPECT_EQ(communityClientConfigLoadFile(nullptr, &out), -1);
    EXPECT_EQ(communityClientConfigLoadFile(dir.file("ok.json").c_str(), nullptr), -1);
    EXPECT_STREQ(communityClientConfigResultName(-4), "unsupported-schema");
    EXPECT_STREQ(communityClientConfigResultName(-5), "invalid-base-url");
    // 2 and -6 lie just outside the codes in use, one at each end, and still get a printable word.
    EXPECT_STREQ(communityClientConfigResultName(2), "unknown");
    EXPECT_STREQ(communityClientConfigResultName(-6), "unknown");
}

}  // namespace

}  // namespace community_config_test
