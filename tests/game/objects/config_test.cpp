/*
 * Creates objects from a fixture level's templates and checks the settings they end up with:
 * instance values before template values before defaults, then husk, shadow flags, scale, model
 * variant and locked children. InstanceValues writes a list of values as an instance record and
 * parses it back into a key table and a pointer array, and Make passes both to CreateObject. The
 * fixture has to be loaded first, because the templates come from it. An InstanceValues has to
 * stay alive while its tables are in use, since they refer to bytes in its own record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_random.h"
#include "game/objects/object_factory.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// An instance's own values, bound the way spawning binds them.
struct InstanceValues {
    explicit InstanceValues(const std::vector<PropValue>& values) {
        InstanceSpec spec;
        spec.values = values;
        record = WriteInstanceRecord(spec);
        // The buffer has to grow before it is parsed, because resize may move it and leave
        // pointers into the old bytes dangling.
        record.resize(record.size() + 32, 0);
        uint32_t imageSize = 0, n = 0, d = 0;
        const uint32_t* offsets = nullptr;
        const uint8_t* data = nullptr;
        ok = ParseInstanceValues(record.data(), LevelAssetGet32(record, 0), &imageSize, &n, &offsets, &data,
                                 &d) &&
             AttachKeyTable(&keys, record.data() + 92, imageSize, n, nullptr);
        // Pointer i belongs to key i of the table, so the order must be kept. After a failed parse
        // ok is false and the list stays empty.
        for (uint32_t i = 0; ok && i < n; ++i) pointers.push_back(data + offsets[i]);
    }
    std::vector<uint8_t> record;
    KIV_HashTable keys;
    std::vector<const void*> pointers;
    bool ok = false;
};

Object* Make(ObjectSystem* system, const char* templateName, const KIV_Matrix* placement = nullptr,
             const InstanceValues* instance = nullptr) {
    return CreateObject(nullptr, templateName, system, placement, 1, nullptr,
                        instance ? &instance->keys : nullptr, instance ? instance->pointers.data() : nullptr,
                        0, OBJECT_TYPE_NONE, 0);
}

TEST_F(AssetTest, InstanceValuesBeatTemplateValues) {
    ASSERT_TRUE(LoadFixture());
    InstanceValues instance({PropValue::Float("max_health", 75.0f), PropValue::String("extra", "mine")});
    ASSERT_TRUE(instance.ok);
    Object* grunt = Make(m_system, "Grunt_Soldier", nullptr, &instance);
    ASSERT_NE(grunt, nullptr);
    float value = 0.0f;
    // The result tells where the value came from: 1 for the instance, -1 for the template, 0 for
    // the default passed in.
    EXPECT_EQ(
        Object::GetFloatProperty(1.0f, "max_health", &value, grunt, &instance.keys, instance.pointers.data()),
        1);
    EXPECT_FLOAT_EQ(value, 75.0f);
    // The last argument skips the instance's values, so the template's 50 shows through although
    // the instance says 75.
    EXPECT_EQ(Object::GetFloatProperty(1.0f, "max_health", &value, grunt, &instance.keys,
                                       instance.pointers.data(), true),
              -1);
    EXPECT_FLOAT_EQ(value, 50.0f);
    uint32_t tag = 0;
    EXPECT_EQ(Object::GetTagProperty(0, "tag", &tag, grunt, &instance.keys, instance.pointers.data()), -1);
    EXPECT_EQ(tag, 7u);
    int32_t missing = 0;
    EXPECT_EQ(Object::GetIntProperty(42, "no_key", &missing, grunt, &instance.keys, instance.pointers.data()),
              0);
    EXPECT_EQ(missing, 42);
    char text[32];
    EXPECT_EQ(Object::GetStringProperty("dflt", "long_name", text, grunt, nullptr, nullptr), -1);
    EXPECT_EQ(std::strlen(text), 31u);
    EXPECT_EQ(Object::GetStringProperty("dflt", "nothing", text, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(text, "dflt");

    // Health starts at the instance's maximum; the template's 50 would show here if the settings
    // were read without the instance tables.
    EXPECT_FLOAT_EQ(grunt->GetMaxHealth(), 75.0f);
    EXPECT_FLOAT_EQ(grunt->GetHealth(), 75.0f);
    EXPECT_EQ(grunt->GetTagValue(), 7u);
    EXPECT_STREQ(grunt->GetRefAnimName(), "grunt_ref");
    EXPECT_STREQ(grunt->GetDeathFx(), "null");
}

TEST_F(AssetTest, HuskIsChosenEvenlyAmongTheGivenCandidates) {
    ASSERT_TRUE(LoadFixture());
    Object* grunt = Make(m_system, "Grunt_Soldier");
    ASSERT_NE(grunt, nullptr);
    // A fixed seed gives the same draws on every run. Three equal chances in 900 draws mean about
    // 300 each with a standard deviation of about 14, so the limits of 240 and 360 are more than
    // four deviations away.
    KIV_SRand(12345);
    std::map<std::string, int> counts;
    for (int i = 0; i < 900; ++i) {
        grunt->ReadCommonSettings(nullptr, nullptr);
        ++counts[grunt->GetHusk()];
    }
    // Checked before the loop, because counts[husk] would add a missing name with a zero.
    ASSERT_EQ(counts.size(), 3u);
    for (const char* husk : {"husk_a", "husk_b", "husk_c"}) {
        EXPECT_GT(counts[husk], 240) << husk;
        EXPECT_LT(counts[husk], 360) << husk;
    }
    // "husk1" without "husk" is never read.
    EXPECT_STREQ(Make(m_system, "husk_one")->GetHusk(), "null");
}

TEST_F(AssetTest, CommonSettingsFlagsAndVisibility) {
    ASSERT_TRUE(LoadFixture());
    Object* crate = Make(m_system, "crate");
    ASSERT_NE(crate, nullptr);
    // "shadow_enable" sets two bits; receiving shadows and decals is on by default.
    EXPECT_EQ(crate->GetShadowFlags(), 0x1u | 0x2u | 0x10u | 0x8u);
    EXPECT_STREQ(crate->GetRefAnimName(), "crate_ref");
    EXPECT_TRUE(crate->IsInList(m_system->GetList(OBJLIST_VISIBLE)));

    Object* hidden = Make(m_system, "odd_thing");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->IsInList(m_system->GetList(OBJLIST_ALL)));
    EXPECT_FALSE(hidden->IsInList(m_system->GetList(OBJLIST_VISIBLE)));
    EXPECT_FLOAT_EQ(hidden->GetDensity(), 1.0f);
}

TEST_F(AssetTest, PlacementScaleComesOnlyFromTheTemplateTable) {
    ASSERT_TRUE(LoadFixture());
    // Rows of four: the scale is on the diagonal at 0, 5 and 10, the x translation at 3. The flags
    // have to be set by hand because the entries are written directly.
    auto scaled = [](float x, float y, float z) {
        KIV_Matrix m;
        KIV_Matrix::SetIdentity(m);
        m.m[0] = x;
        m.m[5] = y;
        m.m[10] = z;
        m.m[3] = 10.0f;
        m.flags |= KIV_MATRIX_SCALE | KIV_MATRIX_TRANSLATION;
        return m;
    };
    const KIV_Matrix doubled = scaled(2, 2, 2);
    Object* grunt = Make(m_system, "Grunt_Soldier", &doubled);
    EXPECT_FLOAT_EQ(grunt->GetScale()[0], 1.0f);  // no scale table: (1, 1, 1)
    EXPECT_EQ(grunt->GetScaleIndex(), -1);

    const KIV_Matrix wide = scaled(3, 1, 1);
    Object* crate = Make(m_system, "crate", &wide);
    // The placement's (3, 1, 1) is looked up in the template's scale table and found at entry 1.
    EXPECT_EQ(crate->GetScaleIndex(), 1);
    EXPECT_FLOAT_EQ(crate->GetScale()[0], 3.0f);
    EXPECT_FLOAT_EQ(crate->GetScale()[1], 1.0f);
    KIV_Matrix at;
    crate->GetTransform(&at);
    EXPECT_FLOAT_EQ(at.m[0], 1.0f);  // the unscaled placement
    EXPECT_FLOAT_EQ(at.m[3], 10.0f);

    DebugCapture capture;
    // Entry 5 is past the two in the table. An explicit index is not replaced by the match for the
    // placement's (3, 1, 1), so the object gets a message and a scale of 1.
    InstanceValues outOfRange({PropValue::Int("scale_index", 5)});
    Object* bad = Make(m_system, "crate", &wide, &outOfRange);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("Scale index out of range on object crate"), std::string::npos);
    EXPECT_FLOAT_EQ(bad->GetScale()[0], 1.0f);
}

// The scale has to apply before the turn. With (3, 1, 1) and 90 degrees about z, the object's x
// axis becomes (0, 3, 0); scaling the turned object along the world's axes would leave it at (0,
// 1, 0).
TEST_F(AssetTest, ScaledTransformScalesTheObjectsOwnAxes) {
    ASSERT_TRUE(LoadFixture());
    // The crate's scale table: 0 = (2, 2, 2), 1 = (3, 1, 1).
    struct Case {
        int32_t scaleIndex;
        float turnDegrees;
        float axisLengths[3];  // of the scaled transform's x, y and z columns
        float xAxis[3];        // where the object's own x axis points
    } cases[] = {
        {0, 0.0f, {2, 2, 2}, {2, 0, 0}},
        {1, 90.0f, {3, 1, 1}, {0, 3, 0}},
        {1, 0.0f, {3, 1, 1}, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale index " << c.scaleIndex << ", turn " << c.turnDegrees);
        KIV_Matrix placement;
        KIV_Matrix::SetRotationZ(placement, c.turnDegrees * 3.14159265f / 180.0f);
        placement.m[3] = 5.0f;
        placement.m[7] = -2.0f;
        placement.flags |= KIV_MATRIX_TRANSLATION;
        InstanceValues instance({PropValue::Int("scale_index", c.scaleIndex)});
        Object* crate = Make(m_system, "crate", &placement, &instance);
        ASSERT_NE(crate, nullptr);
        KIV_Matrix scaled;
        crate->GetScaledTransform(&scaled);
        EXPECT_NE(scaled.flags & KIV_MATRIX_SCALE, 0u);
        for (int axis = 0; axis < 3; ++axis) {
            // An axis is a column, so its parts lie four entries apart; column 0, at 0, 4 and 8,
            // is the object's own x axis.
            const float x = scaled.m[axis], y = scaled.m[4 + axis], z = scaled.m[8 + axis];
            EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), c.axisLengths[axis], 1e-5f) << "axis " << axis;
            EXPECT_NEAR(scaled.m[4 * axis], c.xAxis[axis], 1e-5f) << "x axis component " << axis;
        }
        EXPECT_FLOAT_EQ(scaled.m[3], 5.0f);  // the scale does not move the object
        EXPECT_FLOAT_EQ(scaled.m[7], -2.0f);
        // The inverse undoes the scaled transform.
        KIV_Matrix inverse, product;
        ASSERT_TRUE(KIV_Matrix::Invert(scaled, inverse));
        KIV_Matrix::Multiply(scaled, product, inverse);
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
    }
}

TEST_F(AssetTest, ModelVariantFollowsTheReferenceName) {
    ASSERT_TRUE(LoadFixture());
    EXPECT_EQ(Make(m_system, "Grunt_Soldier")->GetModelVariant(), 1);
    InstanceValues walk({PropValue::String("ref_anim_name", "grunt_walk")});
    EXPECT_EQ(Make(m_system, "Grunt_Soldier", nullptr, &walk)->GetModelVariant(), 0);
    InstanceValues unknown({PropValue::String("ref_anim_name", "nope")});
    // A reference name that matches nothing gives variant 1 here, the same as grunt_ref, not
    // variant 0.
    EXPECT_EQ(Make(m_system, "Grunt_Soldier", nullptr, &unknown)->GetModelVariant(), 1);
    EXPECT_EQ(Make(m_system, "crate")->GetModelVariant(), 0);
}

TEST_F(AssetTest, ObjectLockMakesALockedChildAndRefusesCycles) {
    ASSERT_TRUE(LoadFixture());
    Object* locker = Make(m_system, "locker");
    ASSERT_NE(locker, nullptr);
    Object* child = m_system->FindObjectByTemplateName("crate");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetLockParent(), locker);
    EXPECT_EQ(child->GetSpawnFlags(), 1023);

    DebugCapture capture;
    const uint32_t before = m_system->GetList(OBJLIST_ALL)->GetCount();
    Object* self = Make(m_system, "self_locker");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(m_system->GetList(OBJLIST_ALL)->GetCount(), before + 1);
    Make(m_system, "cycle_a");  // cycle_a -> cycle_b -> (cycle_a refused)
    // cycle_a and cycle_b add two to the one from self_locker. The refusal stops just the lock
    // that would close the loop, and the objects made so far stay.
    EXPECT_EQ(m_system->GetList(OBJLIST_ALL)->GetCount(), before + 3);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("would lock a template to itself"), std::string::npos);
}

}  // namespace
