// The shared conversions (float to int, integer text) and the create-and-init rule: each in one
// place, each with its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Numbers.h"
#include "engine/base/Random.h"
#include "engine/base/Ref.h"

TEST(Numbers, TruncToIntTruncatesTowardsZeroSaturatesAndMapsNaNToZero) {
    struct Case {
        float value;
        int expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Floats near 2^31 are 128 apart, so 2147483520 is the largest one that still fits an int and
    // the next, 2147483648, must already saturate. INT32_MIN is itself a float, so that row is an
    // in-range value, and -3e10 is the one that has to be clamped.
    const Case kCases[] = {
        {0.0f, 0},
        {2.9f, 2},
        {-2.9f, -2},
        {1e9f, 1000000000},
        {2147483520.0f, 2147483520},
        {2147483648.0f, INT32_MAX},
        {-2147483648.0f, INT32_MIN},
        {3e10f, INT32_MAX},
        {-3e10f, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::nanf(""), 0},
    };
    for (const Case& c : kCases) EXPECT_EQ(eng::TruncToInt(c.value), c.expected) << c.value;
}

TEST(Numbers, TruncToIntOfADoubleKeepsItsFractionAndSaturates) {
    struct Case {
        double value;
        int expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A double holds every int exactly, so the limits can be tested to the unit: 2147483646.9
    // still loses only its fraction, while -2147483648.5 lies past the lower end and is held at
    // INT32_MIN.
    const Case kCases[] = {
        {0.0, 0},
        {50.999999999, 50},  // as a float this would round up to 51
        {-2.9, -2},
        {15.9999999999, 15},
        {2147483646.9, 2147483646},
        {2147483647.0, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483648.5, INT32_MIN},
        {1e300, INT32_MAX},
        {-inf, INT32_MIN},
        {std::nan(""), 0},
    };
    for (const Case& c : kCases) EXPECT_EQ(eng::TruncToInt(c.value), c.expected) << c.value;
}

TEST(Numbers, AByteOfTheUniformDrawIsTheGeneratorsTopEightBits) {
    // The frame codec's filler bytes come from the one draw; scaled by 256 and truncated they
    // are exactly the generator's value shifted right by 23, for every seed.
    for (long seed : {0L, 1L, 5L, 1767225600L, 2147483647L}) {
        srand48(seed);
        std::vector<long> raw;
        for (int i = 0; i < 2000; ++i) raw.push_back(lrand48());
        // Seeding again with the same value replays the sequence, so draw i here comes from the
        // same generator step as raw[i].
        srand48(seed);
        for (int i = 0; i < 2000; ++i) {
            // lrand48 gives 31 bits, and dividing by 2^31 and multiplying by 256 only move a
            // double's exponent, so nothing is rounded before the cast. A raw value of 8388608
            // (2^23) gives exactly 1, and 8388607 gives 0.
            const int byte = static_cast<int>(eng::RandomUniform() * 256.0);
            ASSERT_EQ(byte, int(raw[size_t(i)] >> 23)) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Numbers, ParseIntTakesSignedDigitsInRangeAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        bool ok;
        long long value;
    };
    const Case kCases[] = {
        {"0", true, 0},     {"42", true, 42},    {"-7", true, -7},
        {"+7", true, 7},    {" 12\n", true, 12},  // a file's value may end its line
        {"100", true, 100},                       // the top of the range
        {"101", false, 0},                        // past it
        {"-101", false, 0}, {"", false, 0},      {"   ", false, 0},
        {"-", false, 0},    {"12abc", false, 0}, {"1 2", false, 0},
        {"0x10", false, 0}, {"1.5", false, 0},   {"99999999999999999999", false, 0},  // overflows long long
    };
    for (const Case& c : kCases) {
        // -999 lies outside the accepted -100 to 100, so no successful parse could leave it there
        // and any write on refusal shows up.
        long long out = -999;
        EXPECT_EQ(eng::ParseInt(c.text, -100, 100, &out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : -999) << '"' << c.text << "\": untouched when refused";
    }
    // The lowest long long has no positive counterpart, so a parser that read the digits first and
    // negated afterwards would overflow here.
    long long big = 0;
    EXPECT_TRUE(eng::ParseInt("-9223372036854775808", INT64_MIN, INT64_MAX, &big));
    EXPECT_EQ(big, INT64_MIN);
}

TEST(Numbers, RandomUniformIsTheSeededGeneratorScaledToTheUnitInterval) {
    srand48(1234);
    const long first = lrand48();
    srand48(1234);
    // Exact equality is meant: a 31-bit integer over a power of two has an exact double. The
    // largest draw, 2147483647, stays just below 1.
    EXPECT_EQ(eng::RandomUniform(), double(first) / 2147483648.0);
    for (int i = 0; i < 1000; ++i) {
        const double r = eng::RandomUniform();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

namespace {
// Init reports whatever the constructor was given, so a test chooses success or failure.
class Probe : public eng::Ref {
public:
    explicit Probe(bool ok) : m_ok(ok) {}
    bool Init() { return m_ok; }

private:
    bool m_ok;
};
}  // namespace

TEST(Numbers, AFailedInitReleasesTheObjectAndGivesNull) {
    // Counts are compared with this baseline because other objects may already be alive.
    const size_t live = eng::Ref::GetLiveCount();
    EXPECT_EQ(eng::InitAutoreleased(new Probe(false)), nullptr);
    EXPECT_EQ(eng::Ref::GetLiveCount(), live) << "released at once";
    // This probe's own Init would succeed, so the null can only come from the initialiser passed
    // in.
    EXPECT_EQ(eng::InitAutoreleased(new Probe(true), [](Probe*) { return false; }), nullptr);
    EXPECT_EQ(eng::Ref::GetLiveCount(), live);

    Probe* kept = eng::InitAutoreleased(new Probe(true));
    ASSERT_NE(kept, nullptr);
    // The single reference is the pool's. Draining drops it and destroys the object, so kept must
    // not be used after that.
    EXPECT_EQ(kept->GetReferenceCount(), 1u);
    EXPECT_EQ(eng::Ref::GetLiveCount(), live + 1);
    eng::AutoreleasePool::Get().Drain();  // as at the end of a frame
    EXPECT_EQ(eng::Ref::GetLiveCount(), live);
}
