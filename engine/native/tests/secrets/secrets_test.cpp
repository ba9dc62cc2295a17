// The secret source: references, the variable and its trimming, the NAME_FILE admission checked
// on the opened descriptor, and the product's read_secret over the real host function.

#include "drav_native/secrets/secrets.h"
#include "drav_native/runtime/host_services_table.h"
#include "host_test_support.h"
#include "services_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace secrets_test {

namespace {

using drav_host_api::HostSecretError;
using drav_host_api::HostSecretPurpose;
using drav_host_api::HostSecretReference;
using drav_native_test::ScopedEnv;
using drav_services_test::host_context;

// The initial -99 is a code no test here expects, so a Read that was never filled in cannot pass
// for a real answer.
struct Read {
    std::int32_t code = -99;
    std::uint64_t length = 0;
    std::string value;
    // True only if everything after the accepted value is zero, and on a refusal that means the
    // whole buffer.
    bool rest_zero = true;  // the buffer past the value
};

// Calls the host function once and sorts its output into a Read. The buffer starts as 0xee, so a
// byte the host fails to clear shows up as non-zero instead of looking cleared by luck.
Read read(const std::string& reference, std::uint32_t purpose = 1, std::size_t capacity = 4096) {
    std::vector<std::uint8_t> buffer(capacity, 0xee);
    Read out;
    out.code = dravProductApplicationHostReadSecretV1(host_context(), purpose, reference.data(),
                                                      static_cast<std::uint32_t>(reference.size()),
                                                      buffer.data(), buffer.size(), &out.length);
    // The length counts as a value only with code 0. With code 2 the host reports the length it
    // needs, for instance 20 for a buffer of 10, and using that here would run past the end of the
    // buffer.
    const std::size_t kept = out.code == 0 ? static_cast<std::size_t>(out.length) : 0;
    out.value.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
    out.rest_zero = std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(kept), buffer.end(),
                                [](std::uint8_t b) { return b == 0; });
    return out;
}

TEST(Secrets, ReferencesFollowTheNameRule) {
    // With both sources unset, a well-formed reference answers 1 and a malformed one answers 4, so
    // the code alone shows whether the name was accepted.
    const ScopedEnv unset("DRAV_TEST_SECRET", std::nullopt);
    const ScopedEnv unset_file("DRAV_TEST_SECRET_FILE", std::nullopt);
    struct Case {
        std::string reference;
        std::int32_t code;
    };
    const std::string longest_name(122, 'Q');
    // The longest name has a value, so its acceptance shows as 0. The 122 letters and the four
    // bytes of "env:" make 126, and one more Q makes the 127 that is refused.
    const ScopedEnv longest(longest_name.c_str(), "read");
    // The refused names each break one point: a leading digit, no name at all, lower case, an
    // upper-case prefix, and a hyphen.
    const Case cases[] = {
        {"env:DRAV_TEST_SECRET", 1},
        {"env:9LIVES", 4},
        {"env:", 4},
        {"env:lower", 4},
        {"ENV:DRAV_TEST_SECRET", 4},
        {"env:DRAV-TEST", 4},
        {"env:" + longest_name, 0},        // 126 bytes
        {"env:" + longest_name + "Q", 4},  // 127 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.reference).code, c.code) << c.reference;
}

TEST(Secrets, ArgumentsAreCheckedFirstAndTheBufferIsCleared) {
    std::array<std::uint8_t, 8> buffer{};
    // Starts at a non-zero length, so the final check for 0 proves that the host wrote it.
    std::uint64_t length = 5;
    // Exactly eight bytes long, which is the reference length passed as a literal 8 in the calls
    // below.
    const std::string reference = "env:HOME";
    // The accepted purposes are 1 to 3, so 0 and 4 are the nearest values on either side.
    for (const std::uint32_t purpose : {0u, 4u})
        EXPECT_EQ(dravProductApplicationHostReadSecretV1(host_context(), purpose, reference.data(),
                                                         8, buffer.data(), buffer.size(), &length),
                  4);
    EXPECT_EQ(dravProductApplicationHostReadSecretV1(nullptr, 1, reference.data(), 8, buffer.data(),
                                                     buffer.size(), &length),
              4);
    // A valid pointer with no capacity is refused as an argument error, 4, and not as a buffer
    // that is too small, 2.
    EXPECT_EQ(dravProductApplicationHostReadSecretV1(host_context(), 1, reference.data(), 8,
                                                     buffer.data(), 0, &length),
              4);
    EXPECT_EQ(dravProductApplicationHostReadSecretV1(host_context(), 1, reference.data(), 8,
                                                     nullptr, 8, &length),
              4);
    // The array began as zeros, which would hide a missing clear. It is filled again just before a
    // call whose only bad argument is the null reference, so the host has a usable buffer and must
    // clear it although it refuses.
    buffer.fill(0xee);
    EXPECT_EQ(dravProductApplicationHostReadSecretV1(host_context(), 1, nullptr, 8, buffer.data(),
                                                     buffer.size(), &length),
              4);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Secrets, TheVariableIsTrimmedAndChecked) {
    // The file variable has to be unset here, because both sources together answer 4 whatever the
    // value holds.
    const ScopedEnv unset_file("DRAV_TEST_SECRET_FILE", std::nullopt);
    struct Case {
        std::string value;
        std::int32_t code;
        std::string secret;
    };
    // Whitespace goes from both ends only, so the inner tab survives, while a line feed or
    // carriage return left inside gives 3. The 4096-byte limit applies after trimming: 4096
    // letters between two spaces are 4098 raw bytes and pass, while 4097 letters fail. A value of
    // nothing but whitespace is 3, unlike an empty variable, which is 1.
    const Case cases[] = {
        {" \t\r\n\v\f ", 3, ""},
        {"  ticket-1  ", 0, "ticket-1"},
        {"\tinner\ttab\n", 0, "inner\ttab"},
        {"line\nfeed", 3, ""},
        {"carriage\rreturn", 3, ""},
        {std::string(4096, 'k'), 0, std::string(4096, 'k')},
        {" " + std::string(4096, 'k') + " ", 0, std::string(4096, 'k')},
        {std::string(4097, 'k'), 3, ""},
    };
    for (const Case& c : cases) {
        const ScopedEnv value("DRAV_TEST_SECRET", c.value);
        const Read got = read("env:DRAV_TEST_SECRET");
        // Prints the size and not the value, since some cases are thousands of bytes long.
        EXPECT_EQ(got.code, c.code) << c.value.size();
        EXPECT_EQ(got.value, c.secret);
        EXPECT_TRUE(got.rest_zero);
    }
    {
        const ScopedEnv empty("DRAV_TEST_SECRET", "");
        EXPECT_EQ(read("env:DRAV_TEST_SECRET").code, 1) << "set but empty counts as not set";
    }
    // The shortest name the tests accept: an underscore may start a name and may also be all of
    // it.
    const ScopedEnv underscore("_", "lone-underscore");
    EXPECT_EQ(read("env:_").value, "lone-underscore");
}

TEST(Secrets, BothSourcesAtOnceAreRefusedForEveryPurpose) {
    const ScopedEnv value("DRAV_TEST_SECRET", "value");
    // A missing file by itself answers 3, so the 4 expected below shows that the conflict is
    // reported and not the state of the file.
    const ScopedEnv file("DRAV_TEST_SECRET_FILE", "/nonexistent");
    for (std::uint32_t purpose = 1; purpose <= 3; ++purpose)
        EXPECT_EQ(read("env:DRAV_TEST_SECRET", purpose).code, 4) << purpose;
}

TEST(Secrets, ASmallBufferLearnsTheLengthAndHoldsNothing) {
    const ScopedEnv unset_file("DRAV_TEST_SECRET_FILE", std::nullopt);
    const ScopedEnv value("DRAV_TEST_SECRET", "twenty-byte-secret!!");
    // The secret has 20 bytes and the buffer 10. The length still comes back as 20, so a caller
    // can learn the size it needs, and since a refusal makes rest_zero cover all 10 bytes, not
    // even a part of the secret may be left there.
    const Read got = read("env:DRAV_TEST_SECRET", 1, 10);
    EXPECT_EQ(got.code, 2);
    EXPECT_EQ(got.length, 20u);
    EXPECT_TRUE(got.rest_zero);
}

// Fixture for secrets that come from a file. It keeps the plain variable unset for the whole test,
// and read_file sets only the _FILE variable, so the file is the one source the host can find.
class SecretFiles : public ::testing::Test {
  protected:
    // A file of the test's user with the given mode.
    std::string file(const std::string& name, const std::string& bytes, mode_t mode = 0600) {
        const auto path = folder_.write(name, bytes);
        // The mode is set explicitly because the umask can alter the one a file is created with.
        // EXPECT is used since ASSERT cannot return from a function that yields a value.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path.string();
    }
    // The reference names the plain variable; the host itself looks for the name with _FILE added.
    // The variable object has to stay alive until read returns.
    Read read_file(const std::string& path, std::uint32_t purpose = 1) {
        const ScopedEnv variable("DRAV_TEST_SECRET_FILE", path);
        return read("env:DRAV_TEST_SECRET", purpose);
    }

    ScopedEnv unset_{"DRAV_TEST_SECRET", std::nullopt};
    drav_test::TempDir folder_;
};

TEST_F(SecretFiles, AnOwnerOnlyFileIsReadForEveryPurpose) {
    const std::string path = file("ticket", "  file-secret\n");
    testing::internal::CaptureStderr();
    for (std::uint32_t purpose = 1; purpose <= 3; ++purpose) {
        const Read got = read_file(path, purpose);
        EXPECT_EQ(got.code, 0) << purpose;
        EXPECT_EQ(got.value, "file-secret");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no platform line on this platform";

    // The newline brings the file to exactly 4096 bytes, and trimming leaves 4095. The next file
    // has 4097 bytes and nothing to trim, so it is over the limit.
    EXPECT_EQ(read_file(file("full", std::string(4095, 's') + "\n")).value, std::string(4095, 's'));
    EXPECT_EQ(read_file(file("over", std::string(4097, 's'))).code, 3);
    // An empty file is refused with 3, whereas an empty variable counts as not set and gives 1.
    EXPECT_EQ(read_file(file("empty", "")).code, 3);
    EXPECT_EQ(read_file(file("blank", " \n")).code, 3);
}

TEST_F(SecretFiles, EverythingButAnOwnerOnlyRegularFileIsRefused) {
    const std::string good = file("good", "secret");
    // Shows first that this content and mode are accepted, so the refusals below come from the
    // path, the mode or the kind of file.
    ASSERT_EQ(read_file(good).code, 0);

    EXPECT_EQ(read_file("relative/secret").code, 3);
    EXPECT_EQ(read_file("C:/secret").code, 3) << "a drive form is relative here";
    EXPECT_EQ(read_file(folder_.file("missing").string()).code, 3);
    // Each of the three modes adds a single bit to 0600: group read, read for others, and group
    // execute. One such bit is enough for a refusal, even one that does not allow reading.
    EXPECT_EQ(read_file(file("group", "secret", 0640)).code, 3);
    EXPECT_EQ(read_file(file("other", "secret", 0604)).code, 3);
    EXPECT_EQ(read_file(file("group-x", "secret", 0610)).code, 3);

    const auto link = folder_.file("link");
    // The target is the file accepted above, so only the link itself can be the cause of the
    // refusal.
    std::filesystem::create_symlink(good, link);
    EXPECT_EQ(read_file(link.string()).code, 3) << "a link is not followed";

    // Mode 0700 gives nothing to the group or others, so the directory is refused for its type and
    // not for its permissions.
    const auto directory = folder_.file("directory");
    std::filesystem::create_directory(directory);
    ::chmod(directory.c_str(), 0700);
    EXPECT_EQ(read_file(directory.string()).code, 3);

    // Opened without blocking, then refused for not being a regular file.
    const auto fifo = folder_.file("fifo");
    // Nothing holds the write end, so a blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_file(fifo.string()).code, 3);
}

TEST_F(SecretFiles, AFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    // The file keeps mode 0600 and changes only its owner. Root could read it regardless, so the 3
    // has to come from comparing the owner and not from a failed open.
    const std::string path = file("foreign", "secret");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(read_file(path).code, 3);
}

TEST(SecretsProduct, ReadSecretOverTheRealHost) {
    drav_native_test::HostRecord host;
    drav_entry_abi::HostServicesTableV1 table{};
    drav_native::build_host_services_table(*host.get(), drav_entry_abi::kCapabilitySecrets, table);
    auto product = drav_entry_abi::RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value());

    const ScopedEnv unset_file("DRAV_TEST_SECRET_FILE", std::nullopt);
    const ScopedEnv unset("DRAV_TEST_SECRET", std::nullopt);
    const auto reference = HostSecretReference::try_new("env:DRAV_TEST_SECRET");
    ASSERT_TRUE(reference.has_value());
    // The host's code 1 for an unset variable reaches the product as Unavailable with a detail of
    // 0.
    EXPECT_EQ(product->read_secret(*reference, HostSecretPurpose::JoinTicket).error(),
              (HostSecretError{HostSecretError::Kind::Unavailable, 0}));
    {
        const ScopedEnv value("DRAV_TEST_SECRET", " packet-key ");
        auto secret = product->read_secret(*reference, HostSecretPurpose::PacketKey);
        ASSERT_TRUE(secret.has_value());
        EXPECT_EQ(std::string(secret->bytes().begin(), secret->bytes().end()), "packet-key");
        // The move is only a cast that lets retire be called on an rvalue; the object itself
        // remains, and the next line reads it to see that its bytes are gone.
        std::move(*secret).retire();
        EXPECT_TRUE(secret->bytes().empty());
    }
    // The product admits 127 bytes, the host only 126: a refusal, reported as one.
    const std::string longest_text = "env:" + std::string(123, 'Q');
    // The prefix and 123 letters make 127 bytes. Construction on the product side succeeds, so the
    // refusal below can only come from the host, whose code 4 is carried in the error.
    const auto longest = HostSecretReference::try_new(longest_text);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(product->read_secret(*longest, HostSecretPurpose::General).error(),
              (HostSecretError{HostSecretError::Kind::Rejected, 4}));

    // Without the secrets flag the group is absent.
    drav_native::build_host_services_table(*host.get(), 0, table);
    // The table was rebuilt in place, so a new product host is read from it to see the changed
    // groups.
    auto without = drav_entry_abi::RawProductHost::read(&table);
    ASSERT_TRUE(without.has_value());
    // An unset variable gives the same kind, so a caller cannot tell from the kind alone whether
    // the group or the value is missing.
    EXPECT_EQ(without->read_secret(*reference, HostSecretPurpose::General).error().kind,
              HostSecretError::Kind::Unavailable);
}

}  // namespace

}  // namespace secrets_test
