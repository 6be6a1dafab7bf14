// Object placement: the transforms derived from the body and cached per game
// time, the location queries and their ragdoll forms, moving and scaling,
// aiming and facing, dropping onto the ground, bone and reference-point
// matrices, locks to a parent's bone, spawning at a bone, and the footprint
// an object leaves in the navigation grid.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/math/kiv_quat.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/objects/object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/physics/ray_cast.h"
#include "game/physics/skin_collision.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"

namespace {

// Elements 3, 7 and 11 are the last column of a row-major 3x4 matrix. The flag is added with an
// or, so the bits already set for the rotation part stay.
void SetTranslation(KIV_Matrix& mat, const float* position) {
    mat.m[3] = position[0];
    mat.m[7] = position[1];
    mat.m[11] = position[2];
    mat.flags |= KIV_MATRIX_TRANSLATION;
}

void GetTranslation(const KIV_Matrix& mat, float* out) {
    out[0] = mat.m[3];
    out[1] = mat.m[7];
    out[2] = mat.m[11];
}

// out = the matrix with the scale applied in its own axes first (the scaled
// origin transform of an object).
void ApplyScale(const float* scale, const KIV_Matrix& unscaled, KIV_Matrix& out) {
    // Multiply takes its output in the middle: the first argument is applied first and the third
    // after it. Swapping the two factors would scale along the world axes instead of the object's
    // own.
    KIV_Matrix scaleMatrix;
    KIV_Matrix::SetScale(scaleMatrix, scale);
    KIV_Matrix::Multiply(scaleMatrix, out, unscaled);
}

// The fall-back search of DropToGround ends after this many direction
// changes, or after this many tests whatever happens (a radius of 0 or a
// body that penetrates at every height would search forever).
constexpr int kDropChanges = 11;
constexpr int kDropTests = 64;

// Navigation-grid cells are squares of this size; triangles of a model above
// this height do not block the ground.
constexpr float kObstacleHeight = 10.0f;

using CellSet = std::set<std::pair<int32_t, int32_t>>;  // column, row

// The grid cells a world-space triangle touches: the cells of its corners
// give a range (corners outside the grid do not count); a triangle inside
// one cell takes that cell, else each cell of the range whose square keeps
// more than two corners of the clipped triangle.
void CollectTriangleCells(const PathingGrid* grid, const float* triangle, CellSet* cells) {
    // Index 0 of lo and hi is the column and index 1 the row, both ends inclusive. Corners in
    // cells (3,5), (3,5) and (4,5) give columns 3 to 4 and row 5, with oneCell false.
    int32_t lo[2] = {0, 0}, hi[2] = {0, 0};
    int inGrid = 0;
    bool oneCell = true;
    for (int k = 0; k < 3; ++k) {
        int32_t column = 0, row = 0;
        if (!grid->WorldToCell(triangle[k * 3], triangle[k * 3 + 1], &column, &row)) continue;
        if (inGrid == 0) {
            lo[0] = hi[0] = column;
            lo[1] = hi[1] = row;
        } else {
            // This test has to come before the minimum is taken. While oneCell still holds, lo is
            // the first corner's cell, so comparing with it compares with every corner counted so
            // far.
            oneCell = oneCell && column == lo[0] && row == lo[1];
            lo[0] = std::min(lo[0], column);
            hi[0] = std::max(hi[0], column);
            lo[1] = std::min(lo[1], row);
            hi[1] = std::max(hi[1], row);
        }
        ++inGrid;
    }
    if (inGrid == 0) return;
    // All three corners must count here. With one corner in the grid and two outside, oneCell is
    // still true although the triangle leaves the cell, so that case goes on to the clip.
    if (inGrid == 3 && oneCell) {
        cells->insert({lo[0], lo[1]});
        return;
    }
    for (int32_t row = lo[1]; row <= hi[1]; ++row) {
        for (int32_t column = lo[0]; column <= hi[0]; ++column) {
            float x = 0.0f, y = 0.0f;
            if (!grid->CellToWorld(column, row, &x, &y)) return;
            // Each plane is a normal and an offset. The first gives px - x and the second x + cell
            // size - px, both 0 or more inside the square. The z parts are 0, so height plays no
            // part in the clip.
            const float sides[4][4] = {{1.0f, 0.0f, 0.0f, -x},
                                       {-1.0f, 0.0f, 0.0f, x + PathingGrid::kCellSize},
                                       {0.0f, 1.0f, 0.0f, -y},
                                       {0.0f, -1.0f, 0.0f, y + PathingGrid::kCellSize}};
            // Each clip adds at most one corner; out holds twice the input.
            float a[48], b[48];
            // The clip starts from the whole triangle again for each cell, since the previous
            // cell's planes have cut down the copy in a. The last of the four clips gets at most 6
            // corners, so its output needs at most 12 corners, or 36 of the 48 floats.
            std::memcpy(a, triangle, sizeof(float) * 9);
            int n = 3;
            for (const float* plane : sides) {
                n = KIV_ClipPolygonToPlane(n, a, b, plane);
                std::memcpy(a, b, sizeof(float) * 3 * size_t(n));
                // Two corners or fewer enclose no area, so the remaining planes cannot bring the
                // triangle back into this cell.
                if (n <= 2) break;
            }
            if (n > 2) cells->insert({column, row});
        }
    }
}

}  // namespace

// --- Cached transforms -----------------------------------------------------------------------

void Object::RefreshTransform() {
    // Rebuilds both cached matrices from the body at most once per game time. The setters write -1
    // into the stamp to force a rebuild within the same time. Without a body or a world nothing is
    // read and the stamp stays as it was, so the matrices keep what SetTransform or
    // SetOriginTranslation last stored.
    const float now = g_kivClock.now;
    if (m_transformStamp == now) return;
    PhysicsWorld* world = GamePhysics();
    if (m_body == nullptr || world == nullptr) return;
    float rotation[4], position[3];
    world->GetBodyRotation(m_body, rotation);
    world->GetBodyPosition(m_body, position);
    KIV_Matrix::SetFromQuaternion(m_originTransform, rotation);
    // The offset is added along the world axes and does not turn with the body. SetPosition and
    // SetTransform subtract it again: with a z offset of 2, placing the object at 10 puts the body
    // at 8, and this line reads back 10.
    for (int i = 0; i < 3; ++i) position[i] += m_originOffset[i];
    SetTranslation(m_originTransform, position);
    m_originTransform.flags = KIV_MATRIX_ROTATION | KIV_MATRIX_TRANSLATION;
    if ((m_flags & OBJ_SCALED) != 0)
        ApplyScale(m_scale, m_originTransform, m_originTransformScaled);
    else
        m_originTransformScaled = m_originTransform;
    // The stamp is written last, once both matrices are complete, and covers the plain and the
    // scaled one together.
    m_transformStamp = now;
}

void Object::GetTransform(KIV_Matrix* out) {
    RefreshTransform();
    *out = m_originTransform;
}

// The pointer leads into the cache, not to a copy. A later move, refresh or GetRootTransformRef
// changes what it points at, so a caller that needs the old value must use GetTransform.
const KIV_Matrix* Object::GetTransformRef() {
    RefreshTransform();
    return &m_originTransform;
}

void Object::GetScaledTransform(KIV_Matrix* out) {
    RefreshTransform();
    *out = m_originTransformScaled;
}

const KIV_Matrix* Object::GetScaledTransformRef() {
    RefreshTransform();
    return &m_originTransformScaled;
}

// While the ragdoll simulates, the bones carry world matrices: the root is
// the identity (or the scale alone).
void Object::GetRootTransform(KIV_Matrix* out) {
    if (m_hkSimulateEnable != 0) {
        KIV_Matrix::SetIdentity(*out);
        return;
    }
    GetTransform(out);
}

// The identity is written over the cached transform so that there is something to point at. The
// stamp goes back to -1 because the cache no longer matches the body, and the next GetTransform
// has to rebuild it.
const KIV_Matrix* Object::GetRootTransformRef() {
    if (m_hkSimulateEnable != 0) {
        KIV_Matrix::SetIdentity(m_originTransform);
        m_transformStamp = -1.0f;
        return &m_originTransform;
    }
    return GetTransformRef();
}

void Object::GetRootScaledTransform(KIV_Matrix* out) {
    if (m_hkSimulateEnable != 0) {
        KIV_Matrix::SetScale(*out, m_scale);
        return;
    }
    GetScaledTransform(out);
}

// Like GetRootTransformRef, this borrows the cache for the ragdoll case, here the scaled matrix,
// and must reset the stamp for the same reason.
const KIV_Matrix* Object::GetRootScaledTransformRef() {
    if (m_hkSimulateEnable != 0) {
        KIV_Matrix::SetScale(m_originTransformScaled, m_scale);
        m_transformStamp = -1.0f;
        return &m_originTransformScaled;
    }
    return GetScaledTransformRef();
}

// --- Locations and axes ----------------------------------------------------------------------

void Object::GetLocation(float* out) {
    // Reads the body directly and not the cached matrix, so the answer is right even if the body
    // moved after the cache was filled for this game time. The matrix serves only when there is no
    // body or no world.
    PhysicsWorld* world = GamePhysics();
    if (m_body != nullptr && world != nullptr) {
        world->GetBodyPosition(m_body, out);
        for (int i = 0; i < 3; ++i) out[i] += m_originOffset[i];
        return;
    }
    GetTranslation(m_originTransform, out);
}

// Gives the place of the ragdoll's "center" body while the ragdoll simulates, or of its first body
// if none has that name. In every other case it falls back to GetLocation, so out is filled on
// each path.
void Object::GetInstanceLocationRagDoll(float* out) {
    PhysicsWorld* world = GamePhysics();
    if (m_hkSimulateEnable == 0 || world == nullptr || m_ragdollBodies == nullptr) {
        if (m_hkSimulateEnable != 0 && m_ragdollBodies == nullptr)
            KIV_DebugPrint("can't find center bone for GetInstanceLocationRagDoll\n%s", GetTemplateName());
        GetLocation(out);
        return;
    }
    PhysicsBody* body = FindRagdollBody("center");
    if (body == nullptr) body = m_ragdollBodies[0].body;
    world->GetBodyPosition(body, out);
    for (int i = 0; i < 3; ++i) out[i] += m_originOffset[i];
}

void Object::GetRootLocation(float* out) {
    GetLocation(out);
}

// Forward is the object's negative Y axis, the second column with its sign turned: an identity
// transform faces (0, -1, 0). GetRightAxis and GetUpAxis read the first and third columns
// unchanged.
void Object::GetForward(float* out) {
    const KIV_Matrix* m = GetTransformRef();
    out[0] = -m->m[1];
    out[1] = -m->m[5];
    out[2] = -m->m[9];
}

void Object::GetRightAxis(float* out) {
    const KIV_Matrix* m = GetTransformRef();
    out[0] = m->m[0];
    out[1] = m->m[4];
    out[2] = m->m[8];
}

void Object::GetUpAxis(float* out) {
    const KIV_Matrix* m = GetTransformRef();
    out[0] = m->m[2];
    out[1] = m->m[6];
    out[2] = m->m[10];
}

void Object::GetLinearVelocity(float* out) {
    PhysicsWorld* world = GamePhysics();
    if (m_body == nullptr || world == nullptr) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    world->GetBodyLinearVelocity(m_body, out);
}

void Object::GetAngularVelocity(float* out) {
    PhysicsWorld* world = GamePhysics();
    if (m_body == nullptr || world == nullptr) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    world->GetBodyAngularVelocity(m_body, out);
}

// --- Moving and scaling ----------------------------------------------------------------------

void Object::SetPosition(bool keepBody, const float* position) {
    // With keepBody and a body present, the position given is not stored anywhere: the body stays,
    // and the next refresh reads its old place back. Only an object without a body takes the
    // position straight into its matrices.
    PhysicsWorld* world = GamePhysics();
    if (m_body != nullptr && world != nullptr) {
        if (!keepBody) {
            DetachAnchor();
            const float at[3] = {position[0] - m_originOffset[0], position[1] - m_originOffset[1],
                                 position[2] - m_originOffset[2]};
            world->MoveBody(m_body, at, nullptr);
        }
    } else {
        // An object without a body is where its transforms say.
        SetOriginTranslation(position);
    }
    m_transformStamp = -1.0f;
}

void Object::SetTransform(bool keepBody, const KIV_Matrix* matrix) {
    if (matrix == nullptr) return;
    PhysicsWorld* world = GamePhysics();
    if (m_body != nullptr && world != nullptr) {
        if (!keepBody) {
            DetachAnchor();
            float rotation[4], position[3];
            DecomposeTransform(*matrix, rotation, position);
            // The matrix describes the object's origin, and the body lies m_originOffset away from
            // it. RefreshTransform adds the same offset back.
            for (int i = 0; i < 3; ++i) position[i] -= m_originOffset[i];
            world->MoveBody(m_body, position, rotation);
        }
    } else {
        m_originTransform = *matrix;
    }
    m_transformStamp = -1.0f;
    // For an object without a body this is what keeps the scaled matrix in step, since
    // RefreshTransform returns early there. With a body, the next refresh replaces it.
    if ((m_flags & OBJ_SCALED) != 0)
        ApplyScale(m_scale, *matrix, m_originTransformScaled);
    else
        m_originTransformScaled = *matrix;
}

// Changes only the two cached matrices and leaves the body and the stamp alone. If there is a
// body, the next rebuild overwrites the translation set here.
void Object::SetOriginTranslation(const float* position) {
    SetTranslation(m_originTransform, position);
    SetTranslation(m_originTransformScaled, position);
}

// The body does not move. The object's reported origin shifts by the change in offset instead, and
// the reset stamp makes the cached matrices follow.
void Object::SetOriginOffset(const float* offset) {
    for (int i = 0; i < 3; ++i) m_originOffset[i] = offset[i];
    m_transformStamp = -1.0f;
}

void Object::SetScale(const float* scale) {
    for (int i = 0; i < 3; ++i) m_scale[i] = scale[i];
    // The flag is cleared only for a scale of exactly 1 on all three axes. RefreshTransform then
    // copies the plain matrix instead of multiplying.
    SetFlags(OBJ_SCALED, !(scale[0] == 1.0f && scale[1] == 1.0f && scale[2] == 1.0f));
    m_transformStamp = -1.0f;
}

void Object::DecomposeTransform(const KIV_Matrix& matrix, float* rotation, float* position) {
    KIV_Matrix::GetQuaternion(matrix, rotation);
    // One NaN or infinite component makes the whole sum non-finite, so a single test covers all
    // four.
    const float length2 = rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                          rotation[3] * rotation[3];
    // A degenerate matrix gives no rotation at all: the identity, never NaN.
    if (!std::isfinite(length2)) {
        rotation[0] = rotation[1] = rotation[2] = 0.0f;
        rotation[3] = 1.0f;
    } else if (length2 != 1.0f) {
        KIV_QuatNormalize(rotation, rotation);
    }
    GetTranslation(matrix, position);
}

// --- Aiming and facing ---------------------------------------------------------------------

bool Object::IsInViewCone(Object* other, float angleDegrees) {
    // The test is horizontal only: the direction to the other object leaves out the height
    // difference. angleDegrees is the full width of the cone, half to each side, so at 90 an
    // object 30 degrees off passes because 45 is more than 30. The comparison is strict, so a cone
    // of 0 contains nothing.
    if (other == nullptr) return false;
    float forward[3], here[3], there[3];
    GetForward(forward);
    GetLocation(here);
    other->GetLocation(there);
    // An object straight above or below has no direction: it counts as lying
    // across the view (cosine 0), never as NaN.
    float direction[2] = {there[0] - here[0], there[1] - here[1]};
    if (direction[0] != 0.0f || direction[1] != 0.0f) KIV_Vec2Normalize(direction, direction);
    float c = forward[0] * direction[0] + forward[1] * direction[1];
    // Written as a negated test so that a NaN also enters the branch and becomes 0. Rounding can
    // push the product just past 1 or -1, where acos would return NaN, so both ends are clamped.
    if (!(c <= 1.0f)) c = c > 1.0f ? 1.0f : 0.0f;
    if (c < -1.0f) c = -1.0f;
    return angleDegrees * 0.5f > std::acos(c) * 57.339447f;
}

// Turns the object along its velocity without moving it. GetLocation includes the origin offset
// and SetTransform takes it off again, so the body stays in place.
void Object::FaceVelocity(bool ignoreVertical, float minimumSpeed) {
    float v[3];
    GetLinearVelocity(v);
    if (ignoreVertical) v[2] = 0.0f;
    // The speed is horizontal even when the vertical part is kept, and it divides all three
    // components. A velocity of (3, 4, 5) has speed 5 and gives the facing (0.6, 0.8, 1). Straight
    // up or down has speed 0 and leaves the object as it is.
    const float s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // A still object (or a negative minimum) has no direction to face.
    if (!(s > minimumSpeed) || !(s > 0.0f)) return;
    const float facing[3] = {v[0] / s, v[1] / s, v[2] / s};
    float location[3];
    GetLocation(location);
    KIV_Matrix placement;
    KIV_Matrix::SetFacing(facing, nullptr, location, placement);
    SetTransform(false, &placement);
}

// Fills out in both cases: with the "ref_hit_00" point and true if the object has one, else with
// the inner sphere's centre and false. PredictIntercept relies on this and ignores the result.
bool Object::GetHitPoint(float* out) {
    KIV_Matrix hit;
    if (GetBoneTransform(this, "ref_hit_00", &hit, true, nullptr, nullptr, true, 0, false)) {
        GetTranslation(hit, out);
        return true;
    }
    float radius = 0.0f;
    GetInnerSphere(out, &radius, true);
    return false;
}

// Leads a moving target in the horizontal plane. aimPoint starts as the target's present place and
// is moved only if a meeting time is found, so each early return after that leaves a usable aim.
// With a null target it is not written at all. The height is never led.
void Object::PredictIntercept(float* aimPoint, Object* target, const float* shooter, float speed,
                              bool useHitPoint) {
    if (target == nullptr) return;
    if (useHitPoint)
        target->GetHitPoint(aimPoint);
    else
        target->GetLocation(aimPoint);
    float v[3];
    target->GetLinearVelocity(v);
    if (std::sqrt(v[0] * v[0] + v[1] * v[1]) <= 0.01f || speed <= 0.01f) return;
    const float d[2] = {shooter[0] - aimPoint[0], shooter[1] - aimPoint[1]};
    const float B = d[0] * d[0] + d[1] * d[1];
    if (std::fabs(B) < 0.001f) return;
    // The shot meets the target when the distance from the shooter to aim + v * t equals speed *
    // t. Squaring gives a quadratic in t with constant term B, linear term J and leading term v
    // squared minus speed squared. M is its discriminant.
    const float J = -2.0f * (d[0] * v[0] + d[1] * v[1]);
    const float M = J * J - 4.0f * B * (v[0] * v[0] + v[1] * v[1] - speed * speed);
    // No real solution, or none ahead in time (a target as fast as the shot
    // moving away makes the divisor 0): the target's present place is the aim.
    if (M < 0.0f) return;
    const float divisor = std::sqrt(M) - J;
    if (!(divisor > 0.0f)) return;
    // This form of the root does not divide by the leading term, so it also works when target and
    // shot are equally fast. Example: shooter at (0, 0), target at (40, 0) moving (0, 30), speed
    // 50. B is 1600, J is 0 and the root of M is 3200, so t is 1 and the aim becomes (40, 30),
    // which is 50 away.
    const float t = 2.0f * B / divisor;
    if (!std::isfinite(t)) return;
    aimPoint[0] += v[0] * t;
    aimPoint[1] += v[1] * t;
}

// --- Ground ----------------------------------------------------------------------------------

bool Object::DropToGround(float up, float rayLength) {
    // Returns false, with the object unmoved, only when the ray finds no ground. The ray starts at
    // the raised point, so rayLength counts from there and not from the object's own place.
    float at[3];
    GetLocation(at);
    const float start[3] = {at[0], at[1], at[2] + up};
    static const float kDown[3] = {0.0f, 0.0f, -1.0f};
    float distance = 0.0f;
    Object* hit = nullptr;
    if (!CastRay(start, kDown, GamePhysics(), rayLength, &distance, nullptr, &hit, nullptr, nullptr, this, nullptr,
                 nullptr, true, true, 1))
        return false;
    // The distance is measured from the raised start. From z 10 with up 5 and a hit at distance
    // 12, the ground is at 3 and the object goes to 3.1, just clear of the surface.
    float place[3] = {at[0], at[1], start[2] - distance + 0.1f};
    SetPosition(false, place);
    if (!IsPenetrating()) return true;

    // Bisect for the lowest free height: up while penetrating, down while free.
    float centre[3], step = 0.0f;
    GetBoundingSphere(centre, &step, false);
    // The bounding radius is the first step of the search. Without a usable one the object stays
    // at the height just set, and the result is still true because ground was found.
    if (!(step > 0.0f) || !std::isfinite(step)) return true;
    float z = place[2];
    float lastFree = z;
    bool foundFree = false;
    // The object is known to penetrate at the starting height, so the first test in the loop does
    // not count as a change.
    bool previous = true;
    int changes = 0;
    for (int test = 0; test < kDropTests; ++test) {
        const bool penetrating = IsPenetrating();
        if (penetrating) {
            z += step;
        } else {
            lastFree = z;
            foundFree = true;
            z -= step;
        }
        // The step halves only when the answer flips, so the search first strides out to bracket
        // the limit and then closes in. With a radius of 8 and free space from 3 upward, the
        // heights tested above the start are 0, 8, 0, 4, 2, 3, 2.5.
        if (penetrating != previous) {
            step *= 0.5f;
            if (++changes >= kDropChanges) break;
        }
        previous = penetrating;
        place[2] = z;
        SetPosition(false, place);
    }
    // The loop can end at a height that penetrates or was never tested, so the object goes back to
    // the last height found free. If none was free, it rests at the ray's ground height. The 0.1
    // keeps it clear of contact.
    place[2] = (foundFree ? lastFree : start[2] - distance) + 0.1f;
    SetPosition(false, place);
    return true;
}

// --- Bones and reference points ------------------------------------------------------------

bool Object::GetBoneTransform(Object* object, const char* bone, KIV_Matrix* out, bool world,
                              ObjectRefMat* refMat, void*, bool useRoot, uint32_t stamp, bool keepScale) {
    // Looks up a bone and places it by the object's root. world without keepScale uses the scaled
    // root, while world with keepScale scales only the bone's offset. With world false the scale
    // is left out, and with useRoot false the bone stays in object space.
    if (object == nullptr || out == nullptr) return false;
    object->Process();
    KIV_Matrix local;
    const bool found = bone != nullptr && EvaluateObjectBone(object, bone, refMat, stamp, &local);
    if (!found) {
        if (!useRoot)
            KIV_Matrix::SetIdentity(*out);
        else if (world && !keepScale)
            object->GetRootScaledTransform(out);
        else
            object->GetRootTransform(out);
        // out is filled even when no bone was found. A null name asks for the root itself and
        // succeeds; an unknown name also gets the root or the identity, but returns false so the
        // caller can tell.
        return bone == nullptr;
    }
    if (!useRoot) {
        *out = local;
        return true;
    }
    KIV_Matrix root;
    if (world && !keepScale) {
        object->GetRootScaledTransform(&root);
    } else {
        // The bone's offset must grow with the object while its axes keep their length, so only
        // the translation is multiplied: at scale 2, a bone at x 3 moves to x 6. The plain root
        // then adds no further scale.
        if (world)
            for (int i = 0; i < 3; ++i) local.m[i * 4 + 3] *= object->m_scale[i];
        object->GetRootTransform(&root);
    }
    KIV_Matrix::Multiply(local, *out, root);
    return true;
}

// A null name counts as present, matching GetBoneTransform, which returns true for it. The matrix
// is evaluated only to learn whether the bone exists.
bool Object::HasBone(const char* name) {
    if (name == nullptr) return true;
    KIV_Matrix unused;
    return EvaluateObjectBone(this, name, nullptr, 0, &unused);
}

Object* Object::SpawnAtBone(const char* bone, Object* owner, const char* templateName,
                            const char* interaction, int32_t value1, int32_t value2, void* record,
                            uint32_t tag1, uint32_t tag2) {
    if (owner == nullptr || templateName == nullptr) return nullptr;
    KIV_Matrix at;
    // A null bone spawns at the owner's root. An unknown one stops here, before anything is
    // created, so there is nothing to clean up.
    if (!GetBoneTransform(owner, bone, &at, false, nullptr, nullptr, true, 0, false)) return nullptr;
    Object* made = CreateObject(nullptr, templateName, System(), nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                OBJECT_TYPE_NONE, 0);
    if (made == nullptr) return nullptr;
    auto* character = dynamic_cast<GenericAIObject*>(made);
    // Collision with the owner is switched off before the new object is moved onto it, since the
    // two are likely to overlap at the bone.
    if (character != nullptr) character->SetNoCollide(owner, true);
    made->SetTransform(false, &at);
    if (character != nullptr) {
        character->StartICSequence(owner, value1, value2, record, interaction, 0, 16);
        character->SetPriorityTags(tag1, tag2);
    }
    made->SetKeyframed(true);
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];
    return made;
}

// --- Locks -------------------------------------------------------------------------------------

void Object::LockObject(const char* parentBone, Object* parent, Object* child, const char* childBone,
                        uint32_t flagBits, uint32_t lockFlags) {
    // Ties child to a bone of parent; UpdateLockTransform then does the placing. An object cannot
    // be locked to itself. The parent is referenced for as long as the lock lasts, and Unlock
    // gives that reference back.
    if (parent == nullptr || child == nullptr || parent == child) return;
    // Any earlier lock must end before the memset below, which would wipe the old parent's pointer
    // and leave its reference held for good.
    child->Unlock();
    parent->AddReference();
    ObjectLockInfo& lock = child->m_lockInfo;
    std::memset(&lock, 0, sizeof(lock));
    lock.parent = parent;
    KIV_Matrix::SetIdentity(lock.parentMat.LocalMat);
    KIV_Matrix::SetIdentity(lock.childMat.LocalMat);
    if (parentBone != nullptr) {
        // Copying one character less than the buffer holds keeps the last byte at the 0 from the
        // memset, so a long name is cut but still terminated.
        std::strncpy(lock.parentName, parentBone, sizeof(lock.parentName) - 1);
        // Name points into the lock's own buffer, so the caller's string need not outlive this
        // call. It stays null when no bone was given, which UpdateLockTransform reads as the root.
        lock.parentMat.Name = lock.parentName;
    }
    if (childBone != nullptr) {
        std::strncpy(lock.childName, childBone, sizeof(lock.childName) - 1);
        lock.childMat.Name = lock.childName;
    }
    lock.parentMat.Nodes = lock.parentNodes;
    lock.childMat.Nodes = lock.childNodes;
    lock.flags = lockFlags;
    // Two separate sets of bits: flagBits go into the object's own flags, while lockFlags, stored
    // above, hold the LOCK_ options that Unlock and UpdateLockTransform test.
    child->m_flags |= flagBits | OBJ_LOCKED;
    child->SetKeyframed(true);
    child->MarkSceneDirty();
}

// Can be called on an object that is not locked: it then only clears a pending unlock request.
void Object::Unlock() {
    if ((m_flags & OBJ_LOCKED) != 0) {
        m_flags &= ~OBJ_LOCKED;
        Object* parent = m_lockInfo.parent;
        // The flag and the pointer are cleared before the reference is dropped, so nothing that
        // runs during the drop can still find the parent through this object.
        m_lockInfo.parent = nullptr;
        if (parent != nullptr) parent->DropReference();
        // Without LOCK_RELEASE_BODY the body stays keyframed after the lock ends, as LockObject
        // left it.
        if ((m_lockInfo.flags & LOCK_RELEASE_BODY) != 0) SetKeyframed(false);
        MarkSceneDirty();
    }
    m_flags &= ~OBJ_UNLOCK_REQUESTED;
}

Object* Object::GetLockParent() const {
    return (m_flags & (OBJ_LOCKED | OBJ_UNLOCK_REQUESTED)) != 0 ? m_lockInfo.parent : nullptr;
}

// Places a locked object on its parent's bone. The parent is checked, processed and checked again,
// and only then are the bones read and the child moved. A dead parent ends the lock, or removes
// this object unless LOCK_KEEP_ON_DEATH is set.
void Object::UpdateLockTransform() {
    if ((m_flags & OBJ_LOCKED) == 0) return;
    auto parentDead = [this]() {
        const Object* parent = m_lockInfo.parent;
        return parent == nullptr || !parent->IsAlive() ||
               ((m_lockInfo.flags & LOCK_RAGDOLL_IS_DEATH) != 0 && parent->IsRagdollSimulating());
    };
    auto leaveParent = [this]() {
        if ((m_lockInfo.flags & LOCK_KEEP_ON_DEATH) != 0)
            Unlock();
        else
            Remove();
    };
    if (parentDead()) {
        leaveParent();
        return;
    }
    Object* parent = m_lockInfo.parent;
    parent->Process();
    // Processing the parent can end this lock or kill the parent, so both conditions are tested
    // again before the parent is used further.
    if ((m_flags & OBJ_LOCKED) == 0) return;
    if (parentDead()) {
        leaveParent();
        return;
    }
    FrameCostScope animation(FRAME_COST_ANIM);
    // The parent's bone in its object space, its translation scaled with the
    // parent, placed by the parent's root.
    KIV_Matrix bone, root, placement;
    GetBoneTransform(parent, m_lockInfo.parentMat.Name, &bone, false, &m_lockInfo.parentMat, nullptr, false,
                     0, false);
    // Only the offset is scaled, as in GetBoneTransform with keepScale, so the child follows a
    // larger parent's bone without being stretched itself.
    for (int i = 0; i < 3; ++i) bone.m[i * 4 + 3] *= parent->m_scale[i];
    parent->GetRootTransform(&root);
    KIV_Matrix::Multiply(bone, placement, root);
    if (m_lockInfo.childMat.Name != nullptr) {
        // The child's own bone lands on the parent's.
        KIV_Matrix childBone, inverse;
        GetBoneTransform(this, m_lockInfo.childMat.Name, &childBone, false, &m_lockInfo.childMat, nullptr,
                         false, 0, false);
        // The inverse takes the child's bone back to the child's origin before the parent's bone
        // is applied. Without rotation, a child bone at x 2 and a parent bone at x 10 put the
        // child at x 8, so its bone lands on 10. If the matrix has no inverse, the child's origin
        // goes on the parent's bone.
        if (KIV_Matrix::Invert(childBone, inverse)) {
            // The copy keeps Multiply from reading placement as input while writing it as output.
            KIV_Matrix parentMatrix = placement;
            KIV_Matrix::Multiply(inverse, placement, parentMatrix);
        }
    }
    // The child keeps its own rotation here and takes only the place of the bone.
    if ((m_lockInfo.flags & LOCK_POSITION_ONLY) != 0) {
        float position[3];
        GetTranslation(placement, position);
        SetPosition(false, position);
    } else {
        SetTransform(false, &placement);
    }
    // A requested unlock waits until the child has been placed once more, so it is let go at the
    // parent's current position and not at the last one.
    if ((m_flags & OBJ_UNLOCK_REQUESTED) != 0) {
        Unlock();
        return;
    }
    PhysicsWorld* world = GamePhysics();
    if (world != nullptr && world->IsBodyInWorld(m_body) && !world->IsBodyActive(m_body))
        world->WakeBody(m_body);
}

bool Object::IsAttachedToPlayer() const {
    // Follows the lock parents of both this object and the player and looks for an object the two
    // chains share. That covers something the player carries, something the player is locked to,
    // two things locked to the same parent, and the player itself.
    Game* game = g_game;
    if (game == nullptr || game->m_player == nullptr) return false;
    for (const Object* o = this; o != nullptr; o = o->GetLockParent()) {
        for (const Object* p = game->m_player; p != nullptr; p = p->GetLockParent()) {
            if (o == p) return true;
        }
    }
    return false;
}

// --- Footprint -----------------------------------------------------------------------------

void Object::MarkPathObstacle(int32_t set, int32_t bits) {
    // Sets the given bits in the grid cells under the model, or clears them when set is 0. The
    // cells come from the present transform, so a footprint has to be cleared before the object
    // moves or is scaled.
    Game* game = g_game;
    PathingGrid* grid = game != nullptr ? game->m_pathingGrid : nullptr;
    SkinCollisionModel* model = CollisionModelFor(this);
    if (grid == nullptr || model == nullptr) return;
    const KIV_Matrix* transform = GetScaledTransformRef();
    // Neighbouring triangles share cells. Collecting them in a set first means the grid is written
    // once for each cell.
    CellSet cells;
    for (uint32_t p = 0; p < model->partCount; ++p) {
        const SkinCollisionPart& part = model->parts[p];
        if (part.vertices == nullptr || part.subParts == nullptr) continue;
        for (uint32_t s = 0; s < part.subPartCount; ++s) {
            const SkinSubPart& sub = part.subParts[s];
            if (sub.indices == nullptr) continue;
            // The bound drops an incomplete triangle at the end: with 8 indices, the triangles at
            // 0 and 3 are used and the last two indices are not.
            for (uint32_t t = 0; t + 2 < sub.indexCount; t += 3) {
                float corners[9];
                bool inside = true;
                float lowest = 3.4028235e38f;
                for (int k = 0; k < 3; ++k) {
                    const uint16_t index = sub.indices[t + uint32_t(k)];
                    // One index past the vertex array discards the whole triangle, before any
                    // vertex is read through it.
                    if (index >= part.vertexCount) inside = false;
                    if (!inside) break;
                    for (int a = 0; a < 3; ++a)
                        corners[k * 3 + a] = part.vertices[size_t(index) * 3 + size_t(a)];
                    // A part with a frame of its own lies at its placement in the model.
                    if (part.placement != nullptr)
                        KIV_Matrix::TransformPoints(&corners[k * 3], 1, *part.placement, &corners[k * 3]);
                    lowest = std::min(lowest, corners[k * 3 + 2]);
                }
                // The height is taken in the model's space, before the object's transform and
                // scale, so the limit does not follow the object's size. One corner below it is
                // enough for the triangle to block.
                if (!inside || !(lowest < kObstacleHeight)) continue;
                KIV_Matrix::TransformPoints(corners, 3, *transform, corners);
                CollectTriangleCells(grid, corners, &cells);
            }
        }
    }
    // The pairs are stored as column and row, but SetCellBits takes the row first, hence second
    // before first.
    for (const auto& cell : cells) grid->SetCellBits(cell.second, cell.first, uint32_t(bits), set != 0);
}
