/*
 * Checks evaluation from the bottom up: finding the key pair for a time, interpolating each key
 * type, evaluating nodes, then matrices, blends, reference matrices, notes and node indices. Most
 * tests build a spec, load it through EvalAnim and compare results with values worked out by hand
 * or by a double-precision reference. The matrix tests need a fixed order: ANM_BuildNodeIndex
 * numbers the nodes, a cache is created with that count, and a stamp is drawn before matrices are
 * asked for. Matrices are kept in the cache under their stamp, so a test that wants fresh results
 * draws a new one.
 */
#include "engine/anim/anm_eval.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "engine/math/kiv_quat.h"
#include "tests/engine/anim/anm_test_util.h"
#include "tests/support/anm_writer.h"

namespace {

// Tolerance for results that pass through a few float operations. Values that are merely copied
// are compared with EXPECT_FLOAT_EQ instead.
constexpr float kEps = 1e-5f;

// Keeps the image, the block and the loaded animation together. The animation and all nodes and
// tracks handed out lie inside the block, so they are valid as long as this object lives. A failed
// load leaves anim null, and the tests assert on that before they use it.
struct EvalAnim {
    AnmImage image;
    std::unique_ptr<ImageBlock> block;
    ANM_Anim* anim = nullptr;
    explicit EvalAnim(const AnmImageSpec& spec) : image(WriteAnmImage(spec)) {
        block = std::make_unique<ImageBlock>(image.bytes);
        anim = ANM_LoadAnim(block->Data(), nullptr, nullptr);
    }
    ANM_Node* Node(const std::string& path) const { return block->At<ANM_Node>(image.nodes.at(path)); }
    ANM_Track* Track(const std::string& path) const { return block->At<ANM_Track>(image.tracks.at(path)); }
};

// One node "n" of a plain tree whose rotation track has the given type and keys.
AnmImageSpec OneTrack(uint8_t keyType, std::vector<AnmKey> keys, uint8_t before = 0, uint8_t after = 0,
                      uint8_t flags = 0) {
    AnmImageSpec spec;
    spec.start = 0;
    spec.end = 100;
    AnmNodeSpec node;
    node.name = "n";
    // The last value is the constant a track falls back on when it has no keys; it plays no part
    // as long as keys are given.
    node.rotationTrack = {keyType, before, after, flags, std::move(keys), 0.0f};
    spec.trees = {{"t", "", {node}}};
    return spec;
}

// An interval ready for ANM_FindKey, with the same 0 to 100 range that OneTrack gives its
// animation. The key pair and the fractions start at zero and are filled in by the search.
ANM_KeyInterval At(int32_t time) {
    ANM_KeyInterval interval{};
    interval.start = 0;
    interval.end = 100;
    interval.time = time;
    return interval;
}

// One time looked up under a pair of modes, with the key indices and the fraction between them
// that must come out.
struct KeyCase {
    uint8_t before, after, flags;
    int32_t time;
    uint32_t first, second;
    float t;
};

TEST(AnmEvalTest, FindKeyMapsTimesOutsideTheKeysByMode) {
    // Keys at 10, 20 and 30: span 20.
    const KeyCase cases[] = {
        {0, 0, 0, 5, 2, 0, 1.0f},                    // clamp before: from the last key to the first, t = 1
        {0, 0, 0, 35, 2, 0, 0.0f},                   // clamp after: the last key
        {0, 0, 0, 15, 0, 1, 0.5f},                   // inside
        {0, 0, 0, 20, 1, 2, 0.0f},                   // on a key
        {0, 2, 0, 40, 1, 2, 0.0f},                   // repeat: last + 10 reads first + 10
        {0, 4, 0, 35, 1, 2, 0.5f},                   // ping-pong: last + 5 reads last - 5
        {0, 4, 0, 55, 0, 1, 0.5f},                   // ping-pong: last + span + 5 reads first + 5
        {3, 0, 0, 5, 1, 2, 0.5f},                    // repeat before: first - 5 reads last - 5
        {4, 0, 0, 5, 0, 1, 0.5f},                    // ping-pong before, odd: first + 5
        {4, 0, 0, -15, 1, 2, 0.5f},                  // ping-pong before, even: last - 5
        {0, 2, ANM_TRACK_NO_REMAP, 40, 2, 0, 0.0f},  // modes ignored
    };
    // Two of the cases in full. Time 55 with ping-pong after lies 25 past the last key; one span
    // of 20 runs backwards, the remaining 5 run forwards from the first key, giving 15, halfway
    // from key 0 to key 1. Time -15 with ping-pong before lies 25 ahead of the first key; after
    // one span 5 remain, counted back from the last key, giving 25, halfway from key 1 to key 2.
    for (const KeyCase& c : cases) {
        EvalAnim a(OneTrack(ANM_KEY_FLOAT_LINEAR,
                            {AnmFloatKey(10, {1}), AnmFloatKey(20, {2}), AnmFloatKey(30, {3})}, c.before,
                            c.after, c.flags));
        ASSERT_NE(a.anim, nullptr);
        ANM_KeyInterval interval = At(c.time);
        ANM_FindKey(a.Track("t/n/rotation"), &interval);
        EXPECT_EQ(interval.first, c.first) << c.time << " mode " << int(c.before) << "/" << int(c.after);
        EXPECT_EQ(interval.second, c.second) << c.time;
        EXPECT_NEAR(interval.t, c.t, kEps) << c.time;
        EXPECT_NEAR(interval.u, 1.0f - c.t, kEps) << c.time;
        // The folded time stays internal: the interval keeps the time the caller asked for.
        EXPECT_EQ(interval.time, c.time);
    }
}

// With one key the span is zero, so there is nothing to repeat or mirror by. Modes 2 and 4 are set
// to show that the key's value still comes back before, on and after its time.
TEST(AnmEvalTest, ATrackWithOneKeyYieldsItEverywhere) {
    EvalAnim a(OneTrack(ANM_KEY_FLOAT_LINEAR, {AnmFloatKey(10, {7})}, 2, 4));
    ASSERT_NE(a.anim, nullptr);
    for (int32_t time : {-50, 0, 10, 11, 1000})
        EXPECT_FLOAT_EQ(ANM_EvaluateFloatTrack(a.Track("t/n/rotation"), a.anim, time), 7.0f);
}

TEST(AnmEvalTest, EaseRemapsTheFraction) {
    EXPECT_FLOAT_EQ(ANM_Ease(0.5f, 0.0f, 0.0f), 0.5f);
    // A single ease of 0.5 gives the scale 1 / (2 - 0.5) = 2/3. Within the eased stretch the
    // fraction grows with the square of t: 0.0625 * 2/3 / 0.5 is about 0.083. At its end, t = 0.5,
    // the same formula gives 1/3.
    EXPECT_NEAR(ANM_Ease(0.25f, 0.5f, 0.0f), 0.0625f * (2.0f / 3.0f) / 0.5f, kEps);
    EXPECT_NEAR(ANM_Ease(0.5f, 0.5f, 0.0f), 1.0f / 3.0f, kEps);
    // Easing at the far end mirrors the first case: 0.25 is left to go, so the result falls short
    // of 1 by the same 0.083.
    EXPECT_NEAR(ANM_Ease(0.75f, 0.0f, 0.5f), 1.0f - 0.0625f * (2.0f / 3.0f) / 0.5f, kEps);
    EXPECT_NEAR(ANM_Ease(0.5f, 1.0f, 1.0f), 0.5f, kEps);  // a + b > 1: both halved
    EXPECT_FLOAT_EQ(ANM_Ease(1.0f, 0.3f, 0.3f), 1.0f);
}

// A track of the type with keys at 0 and 10, interpolated at the time into out.
void InterpolateTwoKeys(uint8_t type, const AnmKey& first, const AnmKey& second, int32_t time, float* out) {
    // The ASSERT macros return from the function they stand in, so this helper has to be void. A
    // failure ends the helper alone; the caller goes on and compares whatever is in out.
    EvalAnim a(OneTrack(type, {first, second}));
    ASSERT_NE(a.anim, nullptr);
    ANM_KeyInterval interval = At(time);
    const ANM_Track* track = a.Track("t/n/rotation");
    ANM_FindKey(track, &interval);
    // Makes sure the search found the intended fraction first, so that a wrong result further down
    // points at the interpolation.
    ASSERT_NEAR(interval.t, float(time) / 10.0f, kEps);
    ASSERT_TRUE(ANM_Interpolate(track, &interval, out));
}

// The key words are listed without the time, which is given apart. The expected list may be
// shorter than the output buffer, since its own length decides how much is compared.
struct InterpolationCase {
    const char* name;
    uint8_t type;
    AnmKey first, second;  // at 0 and 10; evaluated at 5
    std::vector<float> expected;
};

TEST(AnmEvalTest, EveryKeyTypeInterpolatesAsSpecified) {
    // A 2 in the bits from 10 upwards of a bezier key's first word makes the curve hold that key's
    // value up to the next key.
    const uint32_t holdOut = 2u << 10;
    // The plain hermite case adds up as 0.5 * 10 from the second value, 0.125 * 4 from the first
    // key's out tangent and -0.125 * 8 from the second key's in tangent: 4.5. The eased one uses s
    // = 1/3, so 27 * (3/9 - 2/27) = 7. In the word keys 0x40400000 is 3.0 and 0x40000000 is 2.0 as
    // float bits. The transform case expects the first key unchanged, because transforms are not
    // blended.
    const InterpolationCase cases[] = {
        {"linear float", ANM_KEY_FLOAT_LINEAR, AnmFloatKey(0, {2}), AnmFloatKey(10, {4}), {3}},
        // Hermite: h1 = h2 = 0.5, h3 = 0.125, h4 = -0.125.
        {"hermite float",
         ANM_KEY_FLOAT_HERMITE,
         AnmFloatKey(0, {0, 0, 0, 0, 0, 4, 0, 0}),
         AnmFloatKey(10, {0, 0, 0, 0, 0, 0, 8, 10}),
         {4.5f}},
        // Ease out 0.5 on the first key: s = 1/3.
        {"hermite eased",
         ANM_KEY_FLOAT_HERMITE,
         AnmFloatKey(0, {0, 0, 0, 0, 0.5f, 0, 0, 0}),
         AnmFloatKey(10, {0, 0, 0, 0, 0, 0, 0, 27}),
         {27.0f * (3.0f / 9.0f - 2.0f / 27.0f)}},
        // Bezier: c = 10/3, P1 = 0 + c * 3 = 10, P2 = 10: 0.375 * 10 + 0.375 * 10 + 0.125 * 10.
        {"bezier float",
         ANM_KEY_FLOAT_BEZIER,
         AnmWordKey(0, {0, 0, 0x40400000u, 0}),
         AnmFloatKey(10, {0, 0, 0, 10}),
         {8.75f}},
        {"bezier hold",
         ANM_KEY_FLOAT_BEZIER,
         AnmWordKey(0, {holdOut, 0, 0, 0x40000000u}),
         AnmFloatKey(10, {0, 0, 0, 10}),
         {2.0f}},
        {"linear vector",
         ANM_KEY_VECTOR_LINEAR,
         AnmFloatKey(0, {0, 0, 0}),
         AnmFloatKey(10, {2, 4, 6}),
         {1, 2, 3}},
        {"hermite vector",
         ANM_KEY_VECTOR_HERMITE,
         AnmFloatKey(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 6}),
         AnmFloatKey(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 8, 12}),
         {3, 6, 9}},
        {"bezier vector",
         ANM_KEY_VECTOR_BEZIER,
         AnmFloatKey(0, {0, 0, 0, 0, 0, 0, 0, 2, 4, 6}),
         AnmFloatKey(10, {0, 0, 0, 0, 0, 0, 0, 4, 8, 12}),
         {3, 6, 9}},
        {"slerp",
         ANM_KEY_QUAT_SLERP,
         AnmFloatKey(0, {0, 0, 0, 1}),
         AnmFloatKey(10, {0, 0, 1, 0}),
         {0, 0, kRootHalf, kRootHalf}},
        // Controls equal to the values: a squad is the slerp.
        {"squad",
         ANM_KEY_QUAT_SQUAD,
         AnmFloatKey(0, {0, 0, 0, 0, 1, 0, 0, 0, 1}),
         AnmFloatKey(10, {0, 0, 0, 1, 0, 0, 0, 1, 0}),
         {0, 0, kRootHalf, kRootHalf}},
        {"squad eased",
         ANM_KEY_QUAT_SQUAD_EASE,
         AnmFloatKey(0, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}),
         AnmFloatKey(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}),
         {0, 0, kRootHalf, kRootHalf}},
        // Packed: 3 is (0, 0, 0, 1), 2 is (0, 0, 1, 0).
        {"packed slerp",
         ANM_KEY_PACKED_SLERP,
         AnmWordKey(0, {3}),
         AnmWordKey(10, {2}),
         {0, 0, kRootHalf, kRootHalf}},
        {"packed squad",
         ANM_KEY_PACKED_SQUAD,
         AnmWordKey(0, {0, 3, 3}),
         AnmWordKey(10, {0, 2, 2}),
         {0, 0, kRootHalf, kRootHalf}},
        {"packed squad full",
         ANM_KEY_PACKED_SQUAD_FULL,
         AnmWordKey(0, {0, 0, 0, 0, 0, 3, 0, 3}),
         AnmWordKey(10, {0, 0, 0, 0, 0, 0, 2, 2}),
         {0, 0, kRootHalf, kRootHalf}},
        {"transform",
         ANM_KEY_TRANSFORM,
         AnmFloatKey(0, {1, 2, 3, 0, 0, 0, 1, 1, 1, 1}),
         AnmFloatKey(10, {9, 9, 9, 0, 0, 0, 1, 1, 1, 1}),
         {1, 2, 3, 0, 0, 0, 1, 1, 1, 1}},
    };
    for (const InterpolationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Eleven values hold a whole transform key: position, rotation, scale and the last word.
        // Narrower types fill just the front.
        float out[11] = {};
        InterpolateTwoKeys(c.type, c.first, c.second, 5, out);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], kEps) << c.name << " " << i;
    }
}

// Double-precision references: the direct slerp (no turn to the shorter
// arc) and the squad built from it.
struct Quat {
    // Stored in the order x, y, z, w, the same as the engine's float quaternions, so both can be
    // compared index by index.
    double v[4];
};

// Divides by the sine of the angle between a and b, so the two must be neither equal nor opposite.
// The clamp keeps rounding from pushing the dot product past 1, where acos would give NaN.
Quat Slerp(const Quat& a, const Quat& b, double t) {
    double c = 0;
    for (int i = 0; i < 4; ++i) c += a.v[i] * b.v[i];
    const double theta = std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
    const double wa = std::sin((1 - t) * theta) / std::sin(theta), wb = std::sin(t * theta) / std::sin(theta);
    Quat r;
    for (int i = 0; i < 4; ++i) r.v[i] = wa * a.v[i] + wb * b.v[i];
    return r;
}

Quat Squad(const Quat& v0, const Quat& v1, const Quat& c0, const Quat& c1, double t) {
    // The outer weight 2t(1 - t) is zero at both ends, so the curve passes through v0 and v1 and
    // the controls merely bend it in between. At t = 0.3 the weight is 0.42.
    return Slerp(Slerp(v0, v1, t), Slerp(c0, c1, t), 2 * t * (1 - t));
}

// A rotation by an angle in radians about an axis of any length but zero, as the length is divided
// out. Turn(0, 0, 1, 0.4) has z = sin 0.2, about 0.199, and w = cos 0.2, about 0.980.
Quat Turn(double x, double y, double z, double angle) {
    const double n = std::sqrt(x * x + y * y + z * z), s = std::sin(angle / 2) / n;
    return {{x * s, y * s, z * s, std::cos(angle / 2)}};
}

// The packed form of a rotation whose largest component is w (positive), as
// the encoder stores it.
uint32_t PackW(const Quat& q) {
    // The three smaller components are stored as ratios to w, in fields of 10, 10 and 9 bits above
    // the low three. For a turn of 0.4 about z the ratio is tan 0.2, about 0.203, and times 255
    // that rounds to 52. The masks cut negative numbers down to their field, so the sign bits do
    // not spill into the next one.
    const int32_t a = int32_t(std::lround(q.v[0] / q.v[3] * 511)), b = int32_t(std::lround(q.v[1] / q.v[3] * 511));
    const int32_t c = int32_t(std::lround(q.v[2] / q.v[3] * 255));
    return 3u | (uint32_t(a) & 0x3FF) << 3 | (uint32_t(b) & 0x3FF) << 13 | (uint32_t(c) & 0x1FF) << 23;
}

// Decodes with the engine's own routine. The expected values start from what a packed key really
// holds, so the rounding of the packing does not count as an interpolation error.
Quat Unpacked(uint32_t packed) {
    float f[4];
    KIV_QuatDecompress(f, packed);
    return {{f[0], f[1], f[2], f[3]}};
}

// The same idea as InterpolationCase, but with a quaternion worked out in double precision as the
// expected result.
struct QuatKeyCase {
    const char* name;
    uint8_t type;
    AnmKey first, second;  // at 0 and 10; evaluated at 3
    Quat expected;
};

// Quaternion keys away from the middle, with controls unlike the values (and
// decoys where a key keeps the control or ease it does not use here), so a
// key read at the wrong offset or a t taken the wrong way round shows.
TEST(AnmEvalTest, QuaternionKeysReadTheirValuesControlsAndEases) {
    // Both values turn about z, which makes the plain slerp easy to follow: at t = 0.3 it is a
    // turn of 0.4 + 0.3 * 1.2 = 0.76. The controls turn about other axes, so mixing up a control
    // and a value changes x and y as well.
    const Quat v0 = Turn(0, 0, 1, 0.4), v1 = Turn(0, 0, 1, 1.6);
    const Quat c0 = Turn(1, 0, 0.5, 0.7), c1 = Turn(0, 1, 0.3, 0.9), decoy = Turn(1, 1, 0, 2.0);
    auto f = [](const Quat& q) {
        return std::vector<float>{float(q.v[0]), float(q.v[1]), float(q.v[2]), float(q.v[3])};
    };
    // Strings the parts together into the words of one key, keeping the bit pattern of each float.
    // A part written as {0} is a single filler word that moves what follows to its proper offset.
    auto floats = [](int32_t time, std::initializer_list<std::vector<float>> parts) {
        AnmKey key{time, {}};
        for (const std::vector<float>& part : parts)
            for (float v : part) key.words.push_back(std::bit_cast<uint32_t>(v));
        return key;
    };
    const double t = 0.3;
    // The 0.5 is the first key's ease out and the 0.2 the second key's ease in. The 0.9 and 0.7 in
    // the keys are the decoys that must have no effect.
    const double eased = ANM_Ease(float(t), 0.5f, 0.2f);
    const uint32_t p0 = PackW(v0), p1 = PackW(v1), pc0 = PackW(c0), pc1 = PackW(c1), pd = PackW(decoy);
    const QuatKeyCase cases[] = {
        {"slerp", ANM_KEY_QUAT_SLERP, floats(0, {f(v0)}), floats(10, {f(v1)}), Slerp(v0, v1, t)},
        // A control after one word, then the value.
        {"squad", ANM_KEY_QUAT_SQUAD, floats(0, {{0}, f(c0), f(v0)}), floats(10, {{0}, f(c1), f(v1)}),
         Squad(v0, v1, c0, c1, t)},
        // Ease in, ease out, the out control, the in control, the value: the
        // first key gives its ease out and out control, the second its ease in and in control.
        {"squad eased", ANM_KEY_QUAT_SQUAD_EASE,
         floats(0, {{0, 0, 0, 0.9f, 0.5f}, f(c0), f(decoy), f(v0)}),
         floats(10, {{0, 0, 0, 0.2f, 0.7f}, f(decoy), f(c1), f(v1)}), Squad(v0, v1, c0, c1, eased)},
        {"packed slerp", ANM_KEY_PACKED_SLERP, AnmWordKey(0, {p0}), AnmWordKey(10, {p1}),
         Slerp(Unpacked(p0), Unpacked(p1), t)},
        {"packed squad", ANM_KEY_PACKED_SQUAD, AnmWordKey(0, {0, pc0, p0}), AnmWordKey(10, {0, pc1, p1}),
         Squad(Unpacked(p0), Unpacked(p1), Unpacked(pc0), Unpacked(pc1), t)},
        {"packed squad full", ANM_KEY_PACKED_SQUAD_FULL, AnmWordKey(0, {0, 0, 0, 0, 0, pc0, pd, p0}),
         AnmWordKey(10, {0, 0, 0, 0, 0, pd, pc1, p1}),
         Squad(Unpacked(p0), Unpacked(p1), Unpacked(pc0), Unpacked(pc1), t)},
    };
    for (const QuatKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        float out[11] = {};
        InterpolateTwoKeys(c.type, c.first, c.second, 3, out);
        // The components are compared with their signs, so a result of the opposite sign fails
        // here although it stands for the same rotation.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected.v[i], 1e-4) << c.name << " " << i;
    }
}

TEST(AnmEvalTest, AHeldBezierTakesTheSecondValueOnlyAtExactlyOne) {
    EvalAnim a(OneTrack(ANM_KEY_FLOAT_BEZIER,
                        {AnmWordKey(0, {2u << 10, 0, 0, 0x40000000u}), AnmFloatKey(10, {0, 0, 0, 10})}));
    ASSERT_NE(a.anim, nullptr);
    const ANM_Track* track = a.Track("t/n/rotation");
    ANM_KeyInterval interval = At(5);
    ANM_FindKey(track, &interval);
    float out[11];
    // Set by hand after the search, because times are whole numbers: with keys ten apart the
    // fraction moves in steps of 0.1 and cannot come this close to 1.
    interval.t = 0.999f;
    ANM_Interpolate(track, &interval, out);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    interval.t = 1.0f;
    ANM_Interpolate(track, &interval, out);
    EXPECT_FLOAT_EQ(out[0], 10.0f);
}

// Three nodes cover three ways to a local transform: separate tracks, a track of whole transforms,
// and an evaluation type that leaves the stored transform as it is.
TEST(AnmEvalTest, NodeTypesEvaluateTheirTracksAndMemoiseByTime) {
    AnmImageSpec spec;
    AnmNodeSpec tracks;
    tracks.name = "tracks";
    tracks.positionTrack = {
        ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {1, 2, 3}), AnmFloatKey(30, {4, 5, 6})}};
    tracks.rotationTrack = {ANM_KEY_QUAT_SLERP, 0, 0, 0, {AnmFloatKey(0, {0, 0, kRootHalf, kRootHalf})}};
    tracks.scaleTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {2, 2, 2})}};
    tracks.flags = 8;  // a reflection negates the scale
    AnmNodeSpec keyed;
    keyed.name = "keyed";
    keyed.evalType = ANM_EVAL_TRANSFORM;
    keyed.rotationTrack = {ANM_KEY_TRANSFORM,
                           0,
                           0,
                           0,
                           {AnmFloatKey(0, {1, 1, 1, 0, kRootHalf, 0, kRootHalf, 1, 1, 1, 0x11}),
                            AnmFloatKey(20, {2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 0x11})}};
    AnmNodeSpec still;
    still.name = "still";
    // With this type nothing is evaluated, so the stored position of 9 must come back whatever the
    // time.
    still.evalType = 7;
    still.position[0] = 9;
    spec.trees = {{"t", "", {tracks, keyed, still}}};
    EvalAnim a(spec);
    ASSERT_NE(a.anim, nullptr);

    // Time 10 is a third of the way from 0 to 30, so x is 1 + 3 / 3 = 2 and z is 3 + 3 / 3 = 4.
    // Nodes of this kind need no cache, which may be null.
    const ANM_Transform* x = ANM_EvaluateNodeLocal(nullptr, a.Node("t/tracks"), 10);
    EXPECT_NEAR(x->position[0], 2.0f, kEps);
    EXPECT_NEAR(x->position[2], 4.0f, kEps);
    EXPECT_NEAR(x->rotation[2], -kRootHalf, kEps);  // x, y, z negated
    EXPECT_NEAR(x->rotation[3], kRootHalf, kEps);
    EXPECT_FLOAT_EQ(x->scale[1], -2.0f);
    // The 8 is the node's own reflection flag and must survive; the other bits are added by the
    // evaluation.
    EXPECT_EQ(x->flags, 8u | 0x10u | 1u | 2u);
    // The same time answers the memo, even when the keys changed meanwhile.
    static_cast<float*>(a.Track("t/tracks/position")->Key(0))[1] = 100.0f;
    EXPECT_NEAR(ANM_EvaluateNodeLocal(nullptr, a.Node("t/tracks"), 10)->position[0], 2.0f, kEps);
    // A different time misses the memo, so the track is read again. Element 0 of a key is its
    // time, which is why the change above went to element 1, the x value.
    EXPECT_NEAR(ANM_EvaluateNodeLocal(nullptr, a.Node("t/tracks"), 0)->position[0], 100.0f, kEps);

    x = ANM_EvaluateNodeLocal(nullptr, a.Node("t/keyed"), 15);  // the key at or before: no interpolation
    EXPECT_FLOAT_EQ(x->position[0], 1.0f);
    EXPECT_NEAR(x->rotation[1], -kRootHalf, kEps);
    EXPECT_FLOAT_EQ(ANM_EvaluateNodeLocal(nullptr, a.Node("t/still"), 15)->position[0], 9.0f);
}

// One camera for each source of the value: a node without a track answers its stored 0.5, a track
// without keys its constant 1.25, and a track with keys the interpolated value, 1.5 halfway from 1
// to 2.
TEST(AnmEvalTest, CameraCurvesUseTheTrackTheConstantOrTheStoredValue) {
    AnmImageSpec spec;
    AnmNodeSpec fixed, constant, keyed;
    fixed.name = "fixed";
    fixed.kind = constant.kind = keyed.kind = ANM_NODE_CAMERA;
    fixed.fov = 0.5f;
    constant.name = "constant";
    constant.fovTrack = {ANM_KEY_FLOAT_LINEAR, 0, 0, 0, {}, 1.25f};
    keyed.name = "keyed";
    keyed.fovTrack = {ANM_KEY_FLOAT_LINEAR, 0, 0, 0, {AnmFloatKey(0, {1}), AnmFloatKey(10, {2})}, 0.0f};
    spec.trees = {{"t", "", {fixed, constant, keyed}}};
    EvalAnim a(spec);
    ASSERT_NE(a.anim, nullptr);
    EXPECT_FLOAT_EQ(ANM_EvaluateCurve(a.Node("t/fixed"), 3), 0.5f);
    EXPECT_FLOAT_EQ(ANM_EvaluateCurve(a.Node("t/constant"), 3), 1.25f);
    EXPECT_NEAR(ANM_EvaluateCurve(a.Node("t/keyed"), 5), 1.5f, kEps);
}

// Lets a unique_ptr release a cache through ANM_DestroyCache. A unique_ptr does not call its
// deleter on null, so a refused creation needs no special handling.
struct CacheDeleter {
    void operator()(ANM_Cache* cache) const { ANM_DestroyCache(cache); }
};
using CachePtr = std::unique_ptr<ANM_Cache, CacheDeleter>;

// The count must be greater than every cacheIndex that will be used with the cache, which is why
// the tests pass it the result of Index.
CachePtr Cache(uint32_t count, uint32_t flags = ANM_CACHE_NODE_MATRICES | ANM_CACHE_SKIN_MATRICES) {
    return CachePtr(ANM_CreateCache(count, nullptr, flags));
}

// Gives every node of the animations its own cache index; answers the count.
uint32_t Index(std::vector<ANM_Anim*> anims) {
    // Nodes with the same tree and node name in several animations get the same index, and
    // blending relies on that. The returned count includes index 0, so it can be used directly as
    // the size of a cache.
    return ANM_BuildNodeIndex(nullptr, nullptr, nullptr, anims.data(), uint32_t(anims.size()));
}

TEST(AnmEvalTest, WorldMatricesChainUpAndAreKeptPerStamp) {
    AnmImageSpec spec;
    spec.trees = {AnmChainTree("body", {"pelvis", "spine", "head"}, 1.0f)};
    EvalAnim a(spec);
    ASSERT_NE(a.anim, nullptr);
    CachePtr cache = Cache(Index({a.anim}));
    const uint32_t stamp = ANM_NewStamp(cache.get());
    ANM_MatrixEntry* head = ANM_GetNodeMatrix(a.Node("body/head"), 0, cache.get(), stamp, 0.0f, 0);
    ASSERT_NE(head, nullptr);
    // Element 11 is the z translation. The root stands at 0 and the two links below it add 1 each,
    // so the head is at 2.
    EXPECT_FLOAT_EQ(head->matrix.m[11], 2.0f);
    EXPECT_EQ(head->stamp, stamp);
    // Under the same stamp a changed ancestor is not composed again.
    cache->nodeMatrices[a.Node("body/spine")->cacheIndex].matrix.m[11] = 5.0f;
    EXPECT_FLOAT_EQ(ANM_GetNodeMatrix(a.Node("body/head"), 0, cache.get(), stamp, 0.0f, 0)->matrix.m[11],
                    2.0f);
    // Stamp 0 is never handed out, so it marks an entry as stale. The head is composed again from
    // the spine's altered 5 plus its own offset of 1, which gives 6.
    cache->nodeMatrices[a.Node("body/head")->cacheIndex].stamp = 0;  // only the head is stale
    EXPECT_FLOAT_EQ(ANM_GetNodeMatrix(a.Node("body/head"), 0, cache.get(), stamp, 0.0f, 0)->matrix.m[11],
                    6.0f);
    // A new stamp makes the whole chain stale. The altered spine is overwritten from the animation
    // and the head is back at 2.
    EXPECT_FLOAT_EQ(ANM_GetNodeMatrix(a.Node("body/head"), 0, cache.get(), ANM_NewStamp(cache.get()), 0.0f, 0)
                        ->matrix.m[11],
                    2.0f);
    // Transforms only: no matrix is answered.
    EXPECT_EQ(ANM_GetNodeMatrix(a.Node("body/head"), 0, cache.get(), stamp, 0.0f, ANM_EVAL_TRANSFORMS_ONLY),
              nullptr);
}

TEST(AnmEvalTest, AChainLongerThanThirtyTwoIsRefused) {
    std::vector<std::string> names;
    // Forty links in one chain, b0 to b39, so that the last node lies well past the limit and b31,
    // tested below, lies exactly on it.
    for (int i = 0; i < 40; ++i) names.push_back("b" + std::to_string(i));
    AnmImageSpec spec;
    spec.trees = {AnmChainTree("body", names, 1.0f)};
    EvalAnim a(spec);
    ASSERT_NE(a.anim, nullptr);
    CachePtr cache = Cache(Index({a.anim}));
    DebugCapture capture;
    // A fresh stamp matters in both calls: ancestors already composed under the same stamp would
    // shorten the walk. b39 has 39 ancestors and is refused; b31 and its 31 ancestors make 32
    // nodes and just fit.
    EXPECT_EQ(ANM_GetNodeMatrix(a.Node("body/b39"), 0, cache.get(), ANM_NewStamp(cache.get()), 0.0f, 0),
              nullptr);
    EXPECT_NE(capture.Printed().find("longer than 32"), std::string::npos);
    // A node 31 links from its root is within reach.
    EXPECT_NE(ANM_GetNodeMatrix(a.Node("body/b31"), 0, cache.get(), ANM_NewStamp(cache.get()), 0.0f, 0),
              nullptr);
}

TEST(AnmEvalTest, AnAimedNodeLooksAtItsTargetAndRolls) {
    AnmImageSpec spec;
    AnmNodeSpec target, aimed, rolled;
    target.name = "target";
    // The target stands ten units along y from the aimed nodes, which stay at the origin.
    target.positionTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {0, 10, 0})}};
    aimed.name = "aimed";
    aimed.evalType = ANM_EVAL_AIM;
    aimed.target = "target";
    // The copy made below takes this value along, so the rolled node also shows that aiming
    // replaces a stored rotation.
    aimed.rotation[0] = 0.25f;  // kept without a roll track
    rolled = aimed;
    rolled.name = "rolled";
    // The track has no keys and a constant roll of 0. Its mere presence is what turns the aiming
    // on.
    rolled.rotationTrack = {ANM_KEY_FLOAT_LINEAR, 0, 0, 0, {}, 0.0f};
    spec.trees = {{"t", "", {target, aimed, rolled}}};
    EvalAnim a(spec);
    ASSERT_NE(a.anim, nullptr);
    CachePtr cache = Cache(Index({a.anim}));
    EXPECT_FLOAT_EQ(ANM_EvaluateNodeLocal(cache.get(), a.Node("t/aimed"), 0)->rotation[0], 0.25f);
    // Looking down -y with z up: a quarter turn about x.
    const ANM_Transform* x = ANM_EvaluateNodeLocal(cache.get(), a.Node("t/rolled"), 0);
    // A quaternion and its negative are the same rotation, so the size of x and w is checked
    // without the sign. The product checked afterwards settles the direction of the turn.
    EXPECT_NEAR(std::fabs(x->rotation[0]), kRootHalf, kEps);
    EXPECT_NEAR(std::fabs(x->rotation[3]), kRootHalf, kEps);
    EXPECT_GT(x->rotation[0] * x->rotation[3], 0.0f);
    EXPECT_NE(x->flags & 1u, 0u);
}

TEST(AnmEvalTest, StampsSkipZeroAndNeedACache) {
    CachePtr cache = Cache(1);
    // One step below the largest value: the next stamp is the largest, and the one after would
    // wrap to 0. Since 0 stands for failure and for stale entries, the count goes on at 1.
    cache->stamp = 0xFFFFFFFEu;
    EXPECT_EQ(ANM_NewStamp(cache.get()), 0xFFFFFFFFu);
    EXPECT_EQ(ANM_NewStamp(cache.get()), 1u);
    DebugCapture capture;
    EXPECT_EQ(ANM_NewStamp(nullptr), 0u);
    EXPECT_NE(capture.Printed().find("Error: Can't generate stamp code, no cache\n"), std::string::npos);
    // A cache without entries is refused, even with all the flags set.
    EXPECT_EQ(ANM_CreateCache(0, nullptr, 31), nullptr);
    // Sets the five lowest flag bits together, so that the optional arrays checked below exist.
    // Index 2 is the last of the three entries, and its w of 1 shows that transforms start with an
    // identity rotation right to the end of the array.
    CachePtr all = Cache(3, 31);
    EXPECT_FLOAT_EQ(all->transforms[2].transform.rotation[3], 1.0f);
    EXPECT_NE(all->callbacks, nullptr);
    EXPECT_NE(all->pointers, nullptr);
}

// Four animations of one skeleton pelvis <- spine, the spine at heights 1, 3, 5, 7.
struct Skeletons {
    std::vector<std::unique_ptr<EvalAnim>> anims;
    CachePtr cache;
    Skeletons() {
        // The height becomes the offset of the spine above a pelvis at 0, so the spine's z in the
        // result tells directly which animations were mixed and how much.
        for (float height : {1.0f, 3.0f, 5.0f, 7.0f}) {
            AnmImageSpec spec;
            spec.trees = {AnmChainTree("body", {"pelvis", "spine"}, height)};
            anims.push_back(std::make_unique<EvalAnim>(spec));
        }
        std::vector<ANM_Anim*> list;
        for (auto& a : anims) list.push_back(a->anim);
        // All four animations are indexed together, so their spines share one index and a blend
        // has a single place in the cache.
        cache = Cache(Index(list));
    }
    // A channel for the spine of one animation. The fields not set here stay zero, among them the
    // time, so all channels are read at time 0.
    ANM_Channel Channel(int anim, int32_t key, float weight) const {
        ANM_Channel c{};
        c.node = anims[size_t(anim)]->Node("body/spine");
        c.layerKey = key;
        c.weight = weight;
        return c;
    }
    float SpineHeight(std::vector<ANM_Channel> channels) {
        // Draws a stamp per call. Under an old stamp the shared entry would answer the previous
        // blend.
        const ANM_MatrixEntry* entry = ANM_GetBlendedNodeMatrix(
            uint32_t(channels.size()), cache.get(), channels.data(), ANM_NewStamp(cache.get()), 0.0f, 0);
        // No height in these tests is negative, so -1 cannot be taken for a result when no entry
        // came back.
        return entry != nullptr ? entry->matrix.m[11] : -1.0f;
    }
};

TEST(AnmEvalTest, WeightedBlendsLerpTheSecondLayerByTheFirstsWeight) {
    Skeletons s;
    // The weight of the first layer says how far to move towards the second: 1 + 0.25 * (3 - 1) =
    // 1.5. The second layer's own weight is 0 here and does not hold it back.
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0, 0.25f), s.Channel(1, 1, 0.0f)}), 1.5f, kEps);
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0, 0.0f), s.Channel(1, 1, 0.0f)}), 1.0f, kEps);
    // Full weight on the first layer gives the second layer alone, 3, and not the first as one
    // might expect.
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0, 1.0f), s.Channel(1, 1, 0.0f)}), 3.0f, kEps);
    // Within a layer the node with a channel mask takes precedence.
    s.anims[2]->Node("body/spine")->channelMask = 1;
    // Both channels have layer key 0, so they compete for one layer. The masked spine of the third
    // animation wins, and the result is its 5, with no mixing.
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0, 0.0f), s.Channel(2, 0, 0.0f)}), 5.0f, kEps);
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0, 0.0f)}), 1.0f, kEps);
}

// The letters in the comments below follow the layer keys: A is 0x40, C is 0x41, B is 0x80 and D
// is 0x81. A and B carry the weights within their pairs, and C's weight mixes the second pair into
// the first: 2 + 0.5 * (5.5 - 2) = 3.75.
TEST(AnmEvalTest, LayeredBlendsMixTwoPairs) {
    Skeletons s;
    // Pair A-C: 1 -> 3 by 0.5 = 2; pair B-D: 5 -> 7 by 0.25 = 5.5; then by C's weight 0.5: 3.75.
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0x40, 0.5f), s.Channel(1, 0x41, 0.5f), s.Channel(2, 0x80, 0.25f),
                               s.Channel(3, 0x81, 0.0f)}),
                3.75f, kEps);
    // Without weight on C the first pair alone.
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0x40, 0.5f), s.Channel(1, 0x41, 0.0f), s.Channel(2, 0x80, 0.25f),
                               s.Channel(3, 0x81, 0.0f)}),
                2.0f, kEps);
    // Keys 0x10 and 0x11 only: one pair.
    EXPECT_NEAR(s.SpineHeight({s.Channel(0, 0x10, 0.5f), s.Channel(1, 0x11, 0.0f)}), 2.0f, kEps);
}

// A binding that names only the tree and the animation, for reference matrices.
struct TreeBinding {
    // Allocated and freed by this struct with the same null heap. A copy would free it a second
    // time, so use it as a local and do not pass it by value.
    ANM_SkinBinding* binding;
    explicit TreeBinding(ANM_Anim* anim) {
        binding = static_cast<ANM_SkinBinding*>(MAP_MemAlloc(nullptr, sizeof(ANM_SkinBinding), true, 2));
        binding->anim.Set(anim);
        binding->tree.Set(anim->defaultTree.Get());
    }
    ~TreeBinding() { MAP_MemFree(nullptr, binding); }
};

TEST(AnmEvalTest, ReferenceMatricesBindToTheNearestNodeAndFollowIt) {
    AnmImageSpec spec;
    spec.trees = {AnmChainTree("body", {"pelvis", "spine", "head"}, 1.0f)};
    // Replaces the head's single offset by two keys: the head stands at 2 at time 0 and at 3 at
    // time 10.
    spec.trees[0].nodes[2].positionTrack.keys = {AnmFloatKey(0, {0, 0, 1}), AnmFloatKey(10, {0, 0, 2})};
    EvalAnim a(spec);
    ASSERT_NE(a.anim, nullptr);
    CachePtr cache = Cache(Index({a.anim}));
    TreeBinding binding(a.anim);
    ANM_Channel channel{};
    channel.binding = binding.binding;
    // One slot per channel, owned by the caller. A null slot means that the node has still to be
    // found, and the update fills it in.
    ANM_Node* nodes[1] = {nullptr};
    ANM_RefMat ref{};
    KIV_Matrix::SetIdentity(ref.Mat);
    // At 2.25 the head at 2 is 0.25 away and the spine at 1 is 1.25 away, so the head is the
    // nearest node and 0.25 becomes the local offset.
    const float at[3] = {0.0f, 0.0f, 2.25f};
    KIV_Matrix::SetTranslation(ref.Mat, at);
    ref.Nodes = nodes;
    EXPECT_EQ(ANM_UpdateRefMat(&channel, 1, &ref, cache.get(), ANM_NewStamp(cache.get()), 0.0f, 0), 1);
    ASSERT_NE(ref.Name, nullptr);
    EXPECT_STREQ(ref.Name, "head");
    EXPECT_NEAR(ref.LocalMat.m[11], 0.25f, kEps);
    // The head rises by one: the reference follows.
    channel.time = 10;
    // The reference is bound now, so this update keeps the local offset and applies it to the
    // moved head: 3 + 0.25 = 3.25.
    EXPECT_EQ(ANM_UpdateRefMat(&channel, 1, &ref, cache.get(), ANM_NewStamp(cache.get()), 0.0f, 0), 1);
    EXPECT_EQ(nodes[0], a.Node("body/head"));
    EXPECT_NEAR(ref.Mat.m[11], 3.25f, kEps);
    // A bound name the channel's tree lacks leaves the matrix.
    ref.Name = "tail";
    // With the slot empty the node has to be looked up by name again. No node is called "tail", so
    // the update answers 0 and the matrix keeps its 3.25.
    nodes[0] = nullptr;
    EXPECT_EQ(ANM_UpdateRefMat(&channel, 1, &ref, cache.get(), ANM_NewStamp(cache.get()), 0.0f, 0), 0);
    EXPECT_NEAR(ref.Mat.m[11], 3.25f, kEps);
}

// Collects the times of the fired keys in the order they fire. Record has to be static to serve as
// a plain callback, so the log itself travels in the user pointer.
struct NoteLog {
    std::vector<int32_t> times;
    static void Record(const ANM_Anim*, const ANM_NotesKey* key, void* user) {
        static_cast<NoteLog*>(user)->times.push_back(key->time);
    }
};

// Going forwards the start counts and the end does not: 10 to 40 fires 20 alone. Going backwards
// the start counts as well: 40 to 10 fires 40 and then 20, while 50 to 20 leaves out 20. Intervals
// that join end to end in one direction thus fire a note once, and an empty interval fires
// nothing.
TEST(AnmEvalTest, NotesFireForwardsAndBackwardsOverTheirInterval) {
    AnmImageSpec spec;
    spec.trees = {AnmChainTree("body", {"pelvis"}, 0.0f)};
    spec.notes = {{20, {{"pelvis", "first"}}}, {40, {{"", "second"}}}};
    EvalAnim a(spec);
    ASSERT_NE(a.anim, nullptr);
    struct Case {
        int32_t from, to;
        std::vector<int32_t> fired;
    } cases[] = {
        {10, 40, {20}}, {20, 41, {20, 40}}, {21, 39, {}}, {50, 20, {40}}, {40, 10, {40, 20}}, {40, 40, {}},
    };
    for (const Case& c : cases) {
        // A new log per case, as the times would otherwise add up.
        NoteLog log;
        ANM_TriggerNotes(a.anim, c.from, c.to, &NoteLog::Record, &log);
        EXPECT_EQ(log.times, c.fired) << c.from << " -> " << c.to;
    }
    DebugCapture capture;
    // Without a callback the notes are printed instead. Just the key at 20 lies between 0 and 30,
    // so the printed text has a single block.
    ANM_TriggerNotes(a.anim, 0, 30, nullptr, nullptr);
    EXPECT_EQ(capture.Printed(), "notes at time 20:\n{\nNode = \"pelvis\"\nfirst}\n");
    AnmImageSpec none;
    EvalAnim b(none);
    NoteLog log;
    ANM_TriggerNotes(b.anim, 0, 100, &NoteLog::Record, &log);
    // A null animation is accepted and fires nothing, the same as one without notes.
    ANM_TriggerNotes(nullptr, 0, 100, &NoteLog::Record, &log);
    EXPECT_TRUE(log.times.empty());
}

TEST(AnmEvalTest, TheNodeIndexNumbersTreesAfterTheTreesTheyHangUnder) {
    AnmImageSpec first, second;
    first.trees = {AnmChainTree("body", {"pelvis", "spine", "mover_a", "mover_b"}, 1.0f),
                   AnmChainTree("gun", {"grip"}, 1.0f)};
    first.trees[1].parentTree = "body";
    second.trees = {AnmChainTree("body", {"pelvis", "tail"}, 1.0f)};
    EvalAnim a(first), b(second);
    ASSERT_NE(a.anim, nullptr);
    ASSERT_NE(b.anim, nullptr);
    ANM_Anim* anims[2] = {a.anim, b.anim};
    // The list ends with a null pointer. Nodes of a tree whose names start with a listed prefix
    // share one index rather than taking one each.
    const char* prefixes[] = {"mover_", nullptr};
    // body: mover_ 1 (shared), pelvis 2, spine 3, tail 4; gun after body: grip 5.
    EXPECT_EQ(ANM_BuildNodeIndex(nullptr, nullptr, prefixes, anims, 2), 6u);
    EXPECT_EQ(a.Node("body/mover_a")->cacheIndex, 1);
    EXPECT_EQ(a.Node("body/mover_b")->cacheIndex, 1);
    // The pelvis exists in both animations under the same tree name, so it is numbered once. The
    // tail, found just in the second animation, comes after the nodes of the first.
    EXPECT_EQ(a.Node("body/pelvis")->cacheIndex, b.Node("body/pelvis")->cacheIndex);
    EXPECT_EQ(b.Node("body/tail")->cacheIndex, 4);
    EXPECT_EQ(a.Node("gun/grip")->cacheIndex, 5);

    // A filter: the names it lacks share index 0.
    MAP_Heap* heap = MAP_InitHeap(nullptr, 2, nullptr);
    MAP_KeyDesc key = MAP_NameKey(true);
    MAP_Dictionary filter{};
    filter.m_heap.Set(heap);
    filter.m_table.Set(MAP_CreateDictionary(heap, 4, 256, 1, 64, 1, &key));
    MAP_DictionaryAdd(&filter, "spine");
    MAP_DictionaryAdd(&filter, "grip");
    // Numbering again replaces the earlier indices. Two names pass the filter and take 1 and 2,
    // and with index 0 for the rest the count is 3.
    EXPECT_EQ(ANM_BuildNodeIndex(&filter, nullptr, nullptr, anims, 2), 3u);
    EXPECT_EQ(a.Node("body/pelvis")->cacheIndex, 0);
    EXPECT_EQ(b.Node("body/tail")->cacheIndex, 0);
    EXPECT_EQ(a.Node("body/spine")->cacheIndex, 1);
    EXPECT_EQ(a.Node("gun/grip")->cacheIndex, 2);
    // The dictionary's table was allocated from the heap, so it has to be freed before the heap
    // goes.
    MAP_FreeDictionary(&filter);
    MAP_FreeAll(heap);
}

}  // namespace
