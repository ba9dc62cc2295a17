// Where a Document's bytes come from: only the caller's memory resource, within the budget, and
// zeroed on the way back when asked. This binary counts every global operator new to prove that
// parsing allocates nothing behind the resource's back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "drav_json/json.h"
#include "drav_test/alloc_counter.h"

namespace {

using drav_json::DuplicateKeys;
using drav_json::parse;
using drav_json::ReadError;
using drav_json::ReadErrorKind;
using drav_json::ReadOptions;
using drav_test::CountAllocations;

// Takes its blocks straight from malloc (never operator new), fills them with a pattern, and
// checks on return that every byte is zero. Its own bookkeeping is reserved up front.
class RecordingResource : public std::pmr::memory_resource {
  public:
    RecordingResource() { live_.reserve(1 << 16); }

    std::size_t outstanding = 0;
    std::size_t peak = 0;
    std::size_t allocations = 0;
    std::size_t returned_dirty = 0;  // blocks given back with a non-zero byte
    std::size_t mismatched = 0;      // deallocations of unknown blocks or wrong sizes
    std::size_t fail_after = static_cast<std::size_t>(-1);  // throw bad_alloc from then on

  private:
    struct Live {
        void* p;
        std::size_t bytes;
    };

    void* do_allocate(std::size_t bytes, std::size_t align) override {
        if (allocations == fail_after) throw std::bad_alloc();
        void* p = std::aligned_alloc(align, (bytes + align - 1) / align * align);
        if (p == nullptr) throw std::bad_alloc();
        std::memset(p, 0xA5, bytes);
        live_.push_back({p, bytes});
        ++allocations;
        outstanding += bytes;
        if (outstanding > peak) peak = outstanding;
        return p;
    }

    void do_deallocate(void* p, std::size_t bytes, std::size_t) override {
        auto it = live_.end();
        for (auto i = live_.begin(); i != live_.end(); ++i)
            if (i->p == p) it = i;
        if (it == live_.end() || it->bytes != bytes) {
            ++mismatched;
        } else {
            *it = live_.back();
            live_.pop_back();
            outstanding -= bytes;
        }
        const auto* bytes_p = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < bytes; ++i) {
            if (bytes_p[i] != 0) {
                ++returned_dirty;
                break;
            }
        }
        std::free(p);
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::vector<Live> live_;
};

std::string integers(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += std::to_string(i);
    }
    return text + "]";
}

// A document that uses every kind of storage: escaped secrets (decoded text), arrays of
// containers (element tables), large objects under the duplicate rules (key sets), nesting.
std::string secret_document() {
    std::string text = "{\"token\":\"s3cr\\u0065t-\\u00e9\\n-token\",\"list\":[";
    for (int i = 0; i < 200; ++i)
        text += (i ? "," : "") + std::string("{\"k\\u0031\":\"v\\t") + std::to_string(i) + "\"}";
    text += "],\"big\":{";
    for (int i = 0; i < 300; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i) + "\\u0020\":[[" + std::to_string(i) + "]]";
    text += "},\"long\":\"" + std::string(20000, 'x') + "\\\\\"}";
    return text;
}

TEST(Storage, EveryBlockIsWipedAndNothingBypassesTheResource) {
    const std::string text = secret_document();
    for (const DuplicateKeys rule :
         {DuplicateKeys::keep_all, DuplicateKeys::last_wins, DuplicateKeys::refuse}) {
        RecordingResource memory;
        ReadOptions options(rule);
        options.memory = &memory;
        options.wipe_on_release = true;
        // Only checks that cannot allocate run inside the counted stretch.
        std::size_t global_news = 0;
        bool parsed = false, token_ok = false, key_ok = false;
        {
            CountAllocations news;
            {
                const auto doc = parse(text, options);
                parsed = doc.has_value();
                if (parsed) {
                    token_ok = doc->root().find("token")->string() == "s3cret-\xC3\xA9\n-token";
                    key_ok = doc->root().find("big")->find("299 ")->source_text() == "[[299]]";
                }
            }
            global_news = news.count();
        }
        EXPECT_EQ(global_news, 0u) << "allocation outside the resource";
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(token_ok);
        EXPECT_TRUE(key_ok);
        EXPECT_GT(memory.allocations, 5u);
        EXPECT_EQ(memory.outstanding, 0u);
        EXPECT_EQ(memory.mismatched, 0u);
        EXPECT_EQ(memory.returned_dirty, 0u);
    }
}

TEST(Storage, FailedParsesWipeToo) {
    // Each input fails after storage of every kind was taken.
    const std::string good = secret_document();
    const std::string inputs[] = {
        good.substr(0, good.size() - 1),                    // object_separator at the end
        good.substr(0, good.size() - 1) + ",\"token\":1}",  // duplicate_key under refuse
        good.substr(0, good.size() - 1) + ",\"x\":\"\\ud800\"}",
    };
    for (const std::string& text : inputs) {
        RecordingResource memory;
        ReadOptions options(DuplicateKeys::refuse);
        options.memory = &memory;
        options.wipe_on_release = true;
        std::size_t global_news = 0;
        bool parsed = false;
        {
            CountAllocations news;
            parsed = parse(text, options).has_value();
            global_news = news.count();
        }
        EXPECT_EQ(global_news, 0u);
        EXPECT_FALSE(parsed);
        EXPECT_EQ(memory.outstanding, 0u);
        EXPECT_EQ(memory.returned_dirty, 0u);
    }
}

// The zero counts above mean something: this binary's global operator new is the counting one.
TEST(Storage, GlobalAllocationsAreCounted) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

// The check above can fail: without the option, freed blocks still hold their bytes.
TEST(Storage, WithoutWipingBlocksKeepTheirBytes) {
    RecordingResource memory;
    ReadOptions options(DuplicateKeys::refuse);
    options.memory = &memory;
    { ASSERT_TRUE(parse(secret_document(), options).has_value()); }
    EXPECT_EQ(memory.outstanding, 0u);
    EXPECT_EQ(memory.returned_dirty, memory.allocations);
}

// 3,000,000 integers fit in 32 bytes per value plus 256 KiB (in fact under 25 bytes per value
// plus 128 KiB); a budget below what the parse needs fails with `budget` and hands everything
// back.
TEST(Storage, BudgetOfThirtyTwoBytesPerValue) {
    constexpr std::size_t values = 3000000;
    const std::string text = integers(values);
    RecordingResource memory;
    ReadOptions options(DuplicateKeys::refuse);
    options.memory = &memory;
    options.max_storage_bytes = 32 * values + (256u << 10);
    std::size_t needed = 0;
    {
        const auto doc = parse(text, options);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        ASSERT_EQ(doc->root().size(), values);
        EXPECT_EQ(doc->root()[values - 1].to_u32(), values - 1);
        needed = memory.peak;
    }
    EXPECT_LE(needed, options.max_storage_bytes);
    // The figure the header promises for documents of scalars.
    EXPECT_LE(needed, 25 * values + (128u << 10));

    for (const std::size_t budget : {needed - 1, needed / 2, std::size_t{64}, std::size_t{0}}) {
        RecordingResource tight;
        ReadOptions limited(DuplicateKeys::refuse);
        limited.memory = &tight;
        limited.max_storage_bytes = budget;
        const auto refused = parse(text, limited);
        ASSERT_FALSE(refused.has_value()) << budget;
        EXPECT_EQ(refused.error().kind, ReadErrorKind::budget) << budget;
        EXPECT_LE(tight.peak, budget);
        EXPECT_EQ(tight.outstanding, 0u);
    }

    RecordingResource exact;
    ReadOptions just_enough(DuplicateKeys::refuse);
    just_enough.memory = &exact;
    just_enough.max_storage_bytes = needed;
    EXPECT_TRUE(parse(text, just_enough).has_value());
}

// The budget counts every kind of storage, not only nodes.
TEST(Storage, BudgetCoversTextTablesAndKeySets) {
    const std::string text = secret_document();
    RecordingResource memory;
    ReadOptions options(DuplicateKeys::refuse);
    options.memory = &memory;
    ASSERT_TRUE(parse(text, options).has_value());
    const std::size_t needed = memory.peak;
    for (std::size_t budget = needed - 1; budget > 0; budget = budget * 3 / 4) {
        RecordingResource tight;
        ReadOptions limited(DuplicateKeys::refuse);
        limited.memory = &tight;
        limited.max_storage_bytes = budget;
        const auto result = parse(text, limited);
        ASSERT_FALSE(result.has_value()) << budget;
        EXPECT_EQ(result.error().kind, ReadErrorKind::budget);
        EXPECT_LE(result.error().offset, text.size());
        EXPECT_LE(tight.peak, budget);
        EXPECT_EQ(tight.outstanding, 0u);
    }
}

// A resource that runs dry reads as an exceeded budget, whichever allocation it refuses.
TEST(Storage, ExhaustedResourceIsABudgetError) {
    const std::string text = secret_document();
    RecordingResource counting;
    ReadOptions counted(DuplicateKeys::last_wins);
    counted.memory = &counting;
    ASSERT_TRUE(parse(text, counted).has_value());
    for (std::size_t n = 0; n < counting.allocations; ++n) {
        RecordingResource memory;
        memory.fail_after = n;
        ReadOptions options(DuplicateKeys::last_wins);
        options.memory = &memory;
        options.wipe_on_release = true;
        const auto result = parse(text, options);
        ASSERT_FALSE(result.has_value()) << n;
        EXPECT_EQ(result.error().kind, ReadErrorKind::budget) << n;
        EXPECT_EQ(memory.outstanding, 0u) << n;
        EXPECT_EQ(memory.returned_dirty, 0u) << n;
    }
}

}  // namespace
