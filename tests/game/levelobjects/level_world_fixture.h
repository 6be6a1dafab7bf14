// Level objects in a running Game with a physics world (the object-world
// fixture), with named reference points stood in for the objects of the
// templates given them and a frame time for the classes that read it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "tests/game/levelobjects/point_skeleton.h"
#include "tests/game/objects/world_fixture.h"

class LevelWorldTest : public ObjectWorldTest {
  protected:
    void SetUp() override {
        ObjectWorldTest::SetUp();
        SetObjectSkeletonSource(&PointSkeleton::Of);
        PointSkeleton::s_byTemplate.clear();
        g_kivClock.dt = 1.0f / 30.0f;
    }
    void TearDown() override {
        ObjectWorldTest::TearDown();
        SetObjectSkeletonSource(nullptr);
        PointSkeleton::s_byTemplate.clear();
    }

    // The objects of the template made from now on have the points.
    static void PointsFor(const char* templateName, PointSkeleton* points) {
        PointSkeleton::s_byTemplate[templateName] = points;
    }
    KIV_List* List(int index) { return m_objects->GetList(index); }
    // The live objects of the template.
    std::vector<Object*> Live(const char* name) {
        std::vector<Object*> found;
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(List(OBJLIST_ALL), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* o = static_cast<Object*>(value);
            if (std::string(o->GetTemplateName()) == name && o->IsAlive()) found.push_back(o);
        }
        return found;
    }
};
