#include "tools/sample/bodies.h"

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace {

// --- Keys ----------------------------------------------------------------------------------------

// A quaternion (x, y, z, w) from a rotation vector.
void Quaternion(float x, float y, float z, float* q) {
    const float angle = std::sqrt(x * x + y * y + z * z);
    if (angle < 1e-6f) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    const float s = std::sin(0.5f * angle) / angle;
    q[0] = x * s;
    q[1] = y * s;
    q[2] = z * s;
    q[3] = std::cos(0.5f * angle);
}

// a then b.
void Compose(const float* a, const float* b, float* out) {
    const float r[4] = {b[3] * a[0] + b[0] * a[3] + b[1] * a[2] - b[2] * a[1],
                        b[3] * a[1] - b[0] * a[2] + b[1] * a[3] + b[2] * a[0],
                        b[3] * a[2] + b[0] * a[1] - b[1] * a[0] + b[2] * a[3],
                        b[3] * a[3] - b[0] * a[0] - b[1] * a[1] - b[2] * a[2]};
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

AnmNodeSpec* FindNode(AnmTreeSpec& tree, const std::string& name) {
    for (AnmNodeSpec& node : tree.nodes)
        if (node.name == name) return &node;
    return nullptr;
}

// --- The player's body ---------------------------------------------------------------------------

// Where the skeleton's bones stand at rest, in the player's space.
struct RestBone {
    const char* name;
    float x, y, z;
};
constexpr RestBone kRest[] = {
    {"center", 0, 0, 2.5f},    {"belly", 0, 0, 3.3f},      {"chest", 0, 0, 3.9f},
    {"head", 0, 0, 4.7f},      {"l_arm", 0.8f, 0, 4.3f},   {"r_arm", -0.8f, 0, 4.3f},
    {"l_leg", 0.4f, 0, 2.3f},  {"l_shin", 0.4f, 0, 1.3f},  {"l_ankle", 0.4f, 0, 0.3f},
    {"r_leg", -0.4f, 0, 2.3f}, {"r_shin", -0.4f, 0, 1.3f}, {"r_ankle", -0.4f, 0, 0.3f},
};

const RestBone& Rest(const std::string& name) {
    for (const RestBone& b : kRest)
        if (name == b.name) return b;
    return kRest[0];
}

// A skin bone whose bind matrix takes the player's space to the bone's rest place.
SknBone RestSkinBone(const std::string& name) {
    const RestBone& rest = Rest(name);
    SknBone bone{name};
    bone.bind[3] = -rest.x;
    bone.bind[7] = -rest.y;
    bone.bind[11] = -rest.z;
    bone.bindFlags = 0x10;  // a translation
    return bone;
}

SknMaterial Plain(const std::string& texture) {
    SknMaterial material;
    material.textures[0] = "textures\\" + texture + ".tga";
    material.colours[0] = 0xFFFFFFFFu;  // in the texture's own colour: it needs no light
    return material;
}

SknBox BoxOn(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t material, uint32_t lower,
             uint32_t upper) {
    SknBox box;
    box.min[0] = x0, box.min[1] = y0, box.min[2] = z0;
    box.max[0] = x1, box.max[1] = y1, box.max[2] = z1;
    box.material = material;
    box.lowerBone = lower;
    box.upperBone = upper;
    return box;
}

// A box of the collision model on the bone, its corners in the bone's space.
SknMeshSpec CollisionPart(const std::string& bone, float x0, float y0, float z0, float x1, float y1,
                          float z1) {
    const RestBone& rest = Rest(bone);
    const float world[16] = {1, 0, 0, rest.x, 0, 1, 0, rest.y, 0, 0, 1, rest.z, 0, 0, 0, 1};
    const float min[3] = {x0, y0, z0}, max[3] = {x1, y1, z1};
    return SknBoneBoxMesh("part_" + bone, bone, min, max, world);
}

// A part of the collision model on the bone whose cross-section is rounded: a
// prism between the bone-space heights z0 and z1 whose sides stand on a ring
// of ten corners on the ellipse of half-widths hx (the first corner on +x)
// and hy. Its flat faces across y are the only ones it can lie on: laid on a
// side it rests on a corner and rolls over.
SknMeshSpec RoundCollisionPart(const std::string& bone, float hx, float hy, float z0, float z1) {
    constexpr int kCorners = 10;
    const RestBone& rest = Rest(bone);
    SknMeshSpec mesh;
    mesh.name = "part_" + bone;
    mesh.weights = 1;
    for (int end = 0; end < 2; ++end) {
        for (int k = 0; k < kCorners; ++k) {
            const float a = 2.0f * 3.14159265f * float(k) / float(kCorners);
            SknPosition p;
            p.p[0] = rest.x + hx * std::cos(a);
            p.p[1] = rest.y + hy * std::sin(a);
            p.p[2] = rest.z + (end == 0 ? z0 : z1);
            p.bones = {0};
            mesh.positionIndex.push_back(uint32_t(mesh.positions.size()));
            mesh.normalIndex.push_back(0);
            mesh.positions.push_back(p);
        }
    }
    mesh.normals = {{0, 0, 1}};
    SknPrimitive all;
    all.count = 2 * kCorners;
    all.palette = 0;
    const uint32_t top = kCorners;
    for (uint32_t k = 1; k + 1 < kCorners; ++k) {  // the two ends as fans
        all.triangles.insert(all.triangles.end(), {0, k + 1, k});
        all.triangles.insert(all.triangles.end(), {top, top + k, top + k + 1});
    }
    for (uint32_t k = 0; k < kCorners; ++k) {  // the sides
        const uint32_t next = (k + 1) % kCorners;
        all.triangles.insert(all.triangles.end(), {k, next, top + k, next, top + next, top + k});
    }
    mesh.primitives = {all};
    // Bound to the bone at its rest place.
    SknBone b{bone};
    b.bind[3] = -rest.x;
    b.bind[7] = -rest.y;
    b.bind[11] = -rest.z;
    b.bindFlags = 0x11;  // rotation and translation
    mesh.bones = {b};
    mesh.palettes = {{0}};
    return mesh;
}

// The player's poses, built from a few parts: the arms held out with the
// gun, raised (pitch > 0) or lowered as the view looks up or down.
std::vector<BoneTurn> Arms(float pitch) {
    return {Swing("r_arm", pitch), Swing("l_arm", pitch)};
}

// The gun brought down across the body to the left hand, as far below the
// aim as the view's pitch puts it.
std::vector<BoneTurn> ReloadArms(float pitch) {
    return {Swing("r_arm", pitch - 0.7f), Spread("r_arm", 0.5f), Swing("l_arm", pitch - 0.3f),
            Spread("l_arm", -0.6f)};
}

// The gun swung down by the right side, the other hand at the belt: a
// weapon being put away and another taken.
std::vector<BoneTurn> ChangeArms() {
    return {Swing("r_arm", -1.3f), Swing("l_arm", -0.4f)};
}

std::vector<BoneTurn> With(std::vector<BoneTurn> a, const std::vector<BoneTurn>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stride at a phase of the cycle (0 and 0.5 the legs farthest apart, left
// forward at 0): the hips swing by hip, the knee of the leg coming forward
// bends by knee, the body rises by bob between the strides.
std::vector<BodyKey> StrideKeys(int32_t ticks, float hip, float knee, float bob,
                                const std::vector<BoneTurn>& arms) {
    std::vector<BodyKey> keys;
    for (int k = 0; k <= 4; ++k) {
        const float phase = float(k % 4) / 4.0f;
        const float c = std::cos(2.0f * 3.14159265f * phase);
        const float s = std::sin(2.0f * 3.14159265f * phase);
        BodyKey key;
        key.tick = ticks * k / 4;
        // The left hip forward at 0, back at 0.5; the right the other way.
        // A leg swinging forward (s < 0 for the left) lifts its foot.
        const float leftKnee = s < 0.0f ? knee * -s : 0.15f * knee;
        const float rightKnee = s > 0.0f ? knee * s : 0.15f * knee;
        key.turns = {Swing("l_leg", hip * c), Swing("r_leg", -hip * c), Swing("l_shin", -leftKnee),
                     Swing("r_shin", -rightKnee), Twist("belly", 0.08f * c)};
        key.turns = With(key.turns, arms);
        key.lift = bob * std::fabs(s);
        keys.push_back(key);
    }
    return keys;
}

// A sideways step cycle: the legs spread toward +x (dir 1) or -x (dir -1)
// by turns, each lifting its foot as it goes.
std::vector<BodyKey> SideStepKeys(int32_t ticks, float spread, float knee, float dir,
                                  const std::vector<BoneTurn>& arms) {
    std::vector<BodyKey> keys;
    for (int k = 0; k <= 4; ++k) {
        const float phase = float(k % 4) / 4.0f;
        const float c = std::cos(2.0f * 3.14159265f * phase);
        const float s = std::sin(2.0f * 3.14159265f * phase);
        BodyKey key;
        key.tick = ticks * k / 4;
        key.turns = {Spread("l_leg", dir * spread * c), Spread("r_leg", dir * spread * c * 0.5f),
                     Swing("l_shin", s < 0.0f ? knee * s : 0.0f),
                     Swing("r_shin", s > 0.0f ? -knee * s : 0.0f)};
        key.turns = With(key.turns, arms);
        key.lift = 0.1f * std::fabs(s);
        keys.push_back(key);
    }
    return keys;
}

// A turn on the spot: one foot lifted and set down turned, then the other.
std::vector<BodyKey> TurnKeys(float dir, const std::vector<BoneTurn>& arms) {
    const std::string lead = dir > 0.0f ? "l_" : "r_", follow = dir > 0.0f ? "r_" : "l_";
    return {
        {0, arms},
        {4,
         With({Swing(lead + "leg", 0.4f), Swing(lead + "shin", -0.9f), Twist("center", 0.2f * dir)}, arms)},
        {8, With({Twist("center", 0.3f * dir)}, arms)},
        {12, With({Swing(follow + "leg", 0.4f), Swing(follow + "shin", -0.9f), Twist("center", 0.15f * dir)},
                  arms)},
        {16, arms}};
}

// A crouch: knees forward by depth (the thighs swing up, the shins back),
// the body lowered by as much as the bent legs are shorter (thigh and shin 1 long).
BodyKey Crouch(int32_t tick, float depth, const std::vector<BoneTurn>& arms) {
    return {tick,
            With({Swing("l_leg", depth), Swing("r_leg", depth), Swing("l_shin", -1.6f * depth),
                  Swing("r_shin", -1.6f * depth), Lean("chest", 0.3f * depth)},
                 arms),
            -(1.0f - std::cos(depth)) - (1.0f - std::cos(0.6f * depth))};
}

}  // namespace

AnmNodeSpec FixedNode(const std::string& name, const std::string& parent, float x, float y, float z, float fov,
                      const float* rotation) {
    AnmNodeSpec node;
    node.name = name;
    node.parent = parent;
    node.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {x, y, z})}, 0.0f};
    if (rotation != nullptr)
        node.rotationTrack = {
            9, 0, 0, 0, {AnmFloatKey(0, {rotation[0], rotation[1], rotation[2], rotation[3]})}, 0.0f};
    if (fov > 0.0f) {
        node.kind = 1;
        node.fov = fov;
        node.nearClip = 0.5f;
        node.farClip = 2000.0f;
    }
    return node;
}

BoneTurn Swing(const std::string& bone, float angle) {
    return {bone, -angle, 0.0f, 0.0f};
}
BoneTurn Lean(const std::string& bone, float angle) {
    return {bone, angle, 0.0f, 0.0f};
}
BoneTurn Spread(const std::string& bone, float angle) {
    return {bone, 0.0f, -angle, 0.0f};
}
BoneTurn Twist(const std::string& bone, float angle) {
    return {bone, 0.0f, 0.0f, angle};
}

AnmImageSpec KeyedAnimation(const std::string& name, const AnmTreeSpec& skeleton, int32_t ticks, bool loop,
                            const std::vector<BodyKey>& keys) {
    AnmTreeSpec tree = skeleton;
    const uint8_t mode = loop ? 2 : 0;  // repeat past the ends, or hold them
    std::set<std::string> turned;
    bool lifted = false;
    for (const BodyKey& key : keys) {
        for (const BoneTurn& turn : key.turns) turned.insert(turn.bone);
        lifted = lifted || key.lift != 0.0f;
    }
    for (const std::string& bone : turned) {
        AnmNodeSpec* node = FindNode(tree, bone);
        if (node == nullptr) continue;
        AnmTrackSpec track{9, mode, mode, 0, {}, 0.0f};
        for (const BodyKey& key : keys) {
            float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (const BoneTurn& turn : key.turns) {
                if (turn.bone != bone) continue;
                float r[4];
                Quaternion(turn.x, turn.y, turn.z, r);
                Compose(q, r, q);
            }
            // A node's rotation is stored as its conjugate (the engine reads
            // it so): the bone then turns the way the turns say.
            track.keys.push_back(AnmFloatKey(key.tick, {-q[0], -q[1], -q[2], q[3]}));
        }
        node->rotationTrack = track;
    }
    if (lifted && !tree.nodes.empty() && !tree.nodes[0].positionTrack.keys.empty()) {
        AnmNodeSpec& root = tree.nodes[0];
        const std::vector<uint32_t> at = root.positionTrack.keys[0].words;
        float base[3];
        for (int i = 0; i < 3; ++i) std::memcpy(&base[i], &at[size_t(i)], sizeof(float));
        AnmTrackSpec track{6, mode, mode, 0, {}, 0.0f};
        for (const BodyKey& key : keys)
            track.keys.push_back(AnmFloatKey(key.tick, {base[0], base[1], base[2] + key.lift}));
        root.positionTrack = track;
    }
    return AnmNamed("anims\\" + name + ".anm", 0, ticks, 30, 1, {tree});
}

AnmTreeSpec TrotterSkeleton() {
    // The zoom and upside-down lenses look along -y and 16 degrees down, their
    // up close to +z (a half turn about (0, sin 37, cos 37)).
    const float look[4] = {0.0f, 0.6021f, 0.7984f, 0.0f};
    // The sniper rifle's lens looks level along -y, so the horizon crosses its
    // view (a half turn about (0, sin 45, cos 45)).
    const float level[4] = {0.0f, 0.70711f, 0.70711f, 0.0f};
    // The follow lens, 12 behind, 2.5 above the pivot and 2 to the player's
    // right (over its right shoulder), looks 5 degrees down and turned in
    // toward the player's line, which its centre crosses 45 from the lens (a
    // half turn about (0, sin 42.5, cos 42.5), then 2.5 degrees about z): the
    // view's centre passes beside the player's head, clear of the figure, so
    // that the gun's flash and the shots flying from the right hand to the
    // crosshair show beside it; it meets the ground about 60 ahead, so that
    // the crosshair's point lies on what stands ahead rather than on the
    // grass at the player's feet.
    const float follow[4] = {-0.01500f, 0.67542f, 0.73710f, 0.01637f};
    // The pivot faces the player's forward (its y along -y, a half turn
    // about z): the camera's pitch turns about the pivot's x, so looking up
    // lowers the lens behind the player and raises the view.
    const float forward[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    AnmTreeSpec tree{"trotter", "", {}};
    tree.nodes = {FixedNode("center", "", 0, 0, 2.5f),
                  FixedNode("belly", "center", 0, 0, 0.8f),
                  FixedNode("chest", "belly", 0, 0, 0.6f),
                  FixedNode("head", "chest", 0, 0, 0.8f),
                  FixedNode("l_arm", "chest", 0.8f, 0, 0.4f),
                  FixedNode("r_arm", "chest", -0.8f, 0, 0.4f),
                  FixedNode("ref_rhand", "r_arm", -0.1f, -0.6f, -0.4f),
                  FixedNode("L_hand", "l_arm", 0.1f, -0.6f, -0.4f),
                  FixedNode("l_leg", "center", 0.4f, 0, -0.2f),
                  FixedNode("l_shin", "l_leg", 0, 0, -1.0f),
                  FixedNode("l_ankle", "l_shin", 0, 0, -1.0f),
                  FixedNode("l_foot", "l_ankle", 0, -0.3f, -0.2f),
                  FixedNode("r_leg", "center", -0.4f, 0, -0.2f),
                  FixedNode("r_shin", "r_leg", 0, 0, -1.0f),
                  FixedNode("r_ankle", "r_shin", 0, 0, -1.0f),
                  FixedNode("r_foot", "r_ankle", 0, -0.3f, -0.2f),
                  FixedNode("Camera_start", "", 0, 0, 4.0f, 0.0f, forward),
                  FixedNode("Camera_end", "", -2.0f, 12.0f, 6.5f, 1.0f, follow),
                  FixedNode("Camera_machinegun", "", -0.8f, 4.0f, 4.8f, 0.6f, look),
                  FixedNode("Camera_sniper", "", -0.8f, 4.0f, 4.8f, 0.3f, level),
                  FixedNode("Camera03", "", 0, 20.0f, 12.0f, 1.0f, look),
                  FixedNode("ref_hit_00", "belly", 0, 0, 0.3f)};
    return tree;
}

SknImageSpec TrotterSkin() {
    // Bones of the mesh, by number.
    enum : uint32_t {
        CENTER,
        BELLY,
        CHEST,
        HEAD,
        L_ARM,
        R_ARM,
        L_LEG,
        L_SHIN,
        L_ANKLE,
        R_LEG,
        R_SHIN,
        R_ANKLE
    };
    std::vector<SknBone> bones;
    for (const char* name : {"center", "belly", "chest", "head", "l_arm", "r_arm", "l_leg", "l_shin",
                             "l_ankle", "r_leg", "r_shin", "r_ankle"})
        bones.push_back(RestSkinBone(name));
    enum : uint32_t { COAT, TROUSERS, FACE };
    const std::vector<SknBox> boxes = {
        BoxOn(-0.7f, -0.45f, 2.2f, 0.7f, 0.45f, 2.8f, TROUSERS, CENTER, CENTER),  // hips
        BoxOn(-0.8f, -0.5f, 2.8f, 0.8f, 0.5f, 4.45f, COAT, BELLY, CHEST),         // torso
        BoxOn(-0.45f, -0.45f, 4.5f, 0.45f, 0.45f, 5.3f, FACE, HEAD, HEAD),        // head
        BoxOn(0.75f, -0.8f, 3.75f, 1.1f, 0.15f, 4.45f, COAT, L_ARM, L_ARM),       // arms
        BoxOn(-1.1f, -0.8f, 3.75f, -0.75f, 0.15f, 4.45f, COAT, R_ARM, R_ARM),
        BoxOn(0.15f, -0.25f, 1.3f, 0.65f, 0.25f, 2.25f, TROUSERS, L_SHIN, L_LEG),  // thighs
        BoxOn(-0.65f, -0.25f, 1.3f, -0.15f, 0.25f, 2.25f, TROUSERS, R_SHIN, R_LEG),
        BoxOn(0.2f, -0.22f, 0.3f, 0.6f, 0.22f, 1.3f, TROUSERS, L_ANKLE, L_SHIN),  // shins
        BoxOn(-0.6f, -0.22f, 0.3f, -0.2f, 0.22f, 1.3f, TROUSERS, R_ANKLE, R_SHIN),
        BoxOn(0.2f, -0.8f, 0.0f, 0.6f, 0.25f, 0.3f, FACE, L_ANKLE, L_ANKLE),  // boots
        BoxOn(-0.6f, -0.8f, 0.0f, -0.2f, 0.25f, 0.3f, FACE, R_ANKLE, R_ANKLE),
    };
    const SknMeshSpec body = SknBoxMesh(
        "body", boxes, {Plain("trotter_coat"), Plain("trotter_trousers"), Plain("trotter_face")}, bones);
    return SknNamed("models\\trotter_lod0.skn", {{"lod0", {body}}});
}

SknImageSpec TrotterCollisionSkin() {
    // The parts of one body never collide with each other (only with other
    // bodies and the ground): the arms lie beside the chest where the sleeves
    // are, the thighs below the hips. The hips and the chest are rounded like
    // a man's (see RoundCollisionPart): as boxes, a body flung over onto its
    // side stayed there on the flat of its hips and chest, its upper arm and
    // leg held up in the air by their joints, and never came to rest. The
    // thighs outweigh the shins, as a man's do: a light thigh between the
    // hips and a heavy shin left the hip and the knee to stretch apart when
    // the body landed.
    std::vector<SknMeshSpec> parts = {
        RoundCollisionPart("center", 0.7f, 0.45f, -0.3f, 0.3f),
        RoundCollisionPart("chest", 0.8f, 0.5f, -1.0f, 0.5f),
        CollisionPart("head", -0.45f, -0.45f, -0.15f, 0.45f, 0.45f, 0.6f),
        CollisionPart("l_arm", 0.02f, -0.75f, -0.5f, 0.37f, 0.15f, 0.1f),
        CollisionPart("r_arm", -0.37f, -0.75f, -0.5f, -0.02f, 0.15f, 0.1f),
        CollisionPart("l_leg", -0.3f, -0.3f, -0.95f, 0.3f, 0.3f, -0.15f),
        CollisionPart("l_shin", -0.2f, -0.35f, -1.25f, 0.2f, 0.2f, -0.05f),
        CollisionPart("r_leg", -0.3f, -0.3f, -0.95f, 0.3f, 0.3f, -0.15f),
        CollisionPart("r_shin", -0.2f, -0.35f, -1.25f, 0.2f, 0.2f, -0.05f),
    };
    SknImageSpec skin = SknNamed("models\\trotter_col.skn", {{"collision", parts}});
    const float x[3] = {1, 0, 0}, up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    const float waist[3] = {0, 0, 2.8f}, neck[3] = {0, 0, 4.45f};
    const float lShoulder[3] = {0.8f, 0, 4.3f}, rShoulder[3] = {-0.8f, 0, 4.3f};
    const float lHip[3] = {0.4f, 0, 2.3f}, rHip[3] = {-0.4f, 0, 2.3f};
    const float lKnee[3] = {0.4f, 0, 1.3f}, rKnee[3] = {-0.4f, 0, 1.3f};
    // A shoulder twists about the arm, from the shoulder to the hand (held
    // out before the chest in the collision pose), and swings far about it,
    // about as far as a man's does: the arms drop to the ground when the body
    // lies on its back, instead of standing up from it on the limit of a
    // narrow cone, where they would tremble and never come to rest. (Twisting
    // about the line from shoulder to shoulder, the arm's weight bore on its
    // narrow twist limit in every pose.) The plane axis points out of the
    // body on each side.
    const float lReach[3] = {0.1f, -0.6f, -0.4f}, rReach[3] = {-0.1f, -0.6f, -0.4f};
    const float lOut[3] = {1, 0, 0}, rOut[3] = {-1, 0, 0};
    SknConstraint lArm = SknRagdollJoint("chest", "l_arm", lShoulder, lReach, lOut);
    SknConstraint rArm = SknRagdollJoint("chest", "r_arm", rShoulder, rReach, rOut);
    lArm.cone = rArm.cone = 1.5f;
    // A knee folds as far as a man's does when he sits on his heels: a body
    // that landed with a knee bent hard against a narrower limit, the thigh's
    // weight pressing it on, pulled the knee apart by a third of a unit.
    skin.constraints = {SknRagdollJoint("center", "chest", waist, up, x),
                        SknRagdollJoint("chest", "head", neck, up, x),
                        lArm,
                        rArm,
                        SknRagdollJoint("center", "l_leg", lHip, down, x),
                        SknRagdollJoint("center", "r_leg", rHip, down, x),
                        SknHinge("l_leg", "l_shin", lKnee, x, -2.8f, 0.1f),
                        SknHinge("r_leg", "r_shin", rKnee, x, -2.8f, 0.1f)};
    return skin;
}

std::vector<std::pair<std::string, uint32_t>> TrotterColours() {
    return {{"trotter_coat", 0xFFD02828u},
            {"trotter_trousers", 0xFF30302Cu},
            {"trotter_face", 0xFFE0B090u},
            {"gun_metal", 0xFF4A5662u}};
}

std::vector<AnmImageSpec> TrotterAnimations() {
    const AnmTreeSpec body = TrotterSkeleton();
    std::vector<AnmImageSpec> anims;
    auto add = [&](const std::string& name, int32_t ticks, bool loop, const std::vector<BodyKey>& keys) {
        anims.push_back(KeyedAnimation(name, body, ticks, loop, keys));
    };
    add("Trotter_ref", 30, false, {});
    add("trotter_col", 30, false, {});
    // The aims and everything blended by the view's pitch: "_b" with the
    // gun lowered, "_t" raised.
    const struct {
        const char* suffix;
        float pitch;
    } kPitches[] = {{"_b", -0.5f}, {"_t", 0.5f}};
    for (const auto& [suffix, pitch] : kPitches) {
        const std::vector<BoneTurn> arms = Arms(pitch);
        const std::string s = suffix;
        // Standing: breathing.
        add("trotter_aim" + s, 60, true, {{0, arms}, {30, With({Lean("chest", 0.05f)}, arms)}, {60, arms}});
        // Running and walking: strides; the backward rows play them backwards.
        add("trotter_run_aim" + s, 20, true, StrideKeys(20, 0.75f, 1.3f, 0.25f, arms));
        add("trotter_walk_aim" + s, 32, true, StrideKeys(32, 0.4f, 0.7f, 0.1f, arms));
        add("trotter_run_right_aim" + s, 20, true, SideStepKeys(20, 0.45f, 1.0f, -1.0f, arms));
        add("trotter_run_left_aim" + s, 20, true, SideStepKeys(20, 0.45f, 1.0f, 1.0f, arms));
        add("trotter_walk_right_aim" + s, 32, true, SideStepKeys(32, 0.25f, 0.6f, -1.0f, arms));
        add("trotter_walk_left_aim" + s, 32, true, SideStepKeys(32, 0.25f, 0.6f, 1.0f, arms));
        // Turning on the spot.
        add("Trotter_turn_left_Aim" + s, 16, true, TurnKeys(1.0f, arms));
        add("Trotter_turn_right_Aim" + s, 16, true, TurnKeys(-1.0f, arms));
        // A light gun's shot: the arms hold the gun down against its climb.
        add("trotter_fire_sg" + s, 9, false, {{0, arms}, {2, Arms(pitch - 0.3f)}, {9, arms}});
        // A jump: down, then up and off; in the air the knees drawn up.
        add("trotter_jump_into" + s, 9, false, {Crouch(0, 0.5f, arms), {9, Arms(pitch + 0.4f), 0.1f}});
        const std::vector<BoneTurn> tucked =
            With({Swing("l_leg", 0.7f), Swing("r_leg", 0.4f), Swing("l_shin", -1.3f), Swing("r_shin", -0.9f)},
                 arms);
        const std::vector<BoneTurn> tucked2 =
            With({Swing("l_leg", 0.5f), Swing("r_leg", 0.6f), Swing("l_shin", -1.0f), Swing("r_shin", -1.2f)},
                 arms);
        add("trotter_jump_idle" + s, 30, true, {{0, tucked}, {15, tucked2}, {30, tucked}});

        // What the arms do with the gun, whatever the legs do: a heavy
        // weapon's shot throws the gun high and the body back; a reload
        // brings the gun down across the body to the other hand; a weapon
        // change swings it down to the side and up again.
        const std::vector<BoneTurn> reload = ReloadArms(pitch);
        const std::vector<BoneTurn> lowered = ChangeArms();
        const std::vector<BodyKey> fireHeavy = {
            {0, arms}, {3, With({Lean("chest", -0.15f)}, Arms(pitch + 0.6f))}, {15, arms}};
        add("trotter_fire_rr" + s, 15, false, fireHeavy);
        add("trotter_reload" + s, 30, false, {{0, arms}, {8, reload}, {22, reload}, {30, arms}});
        add("trotter_wchange" + s, 15, false, {{0, arms}, {6, lowered}, {9, lowered}, {15, arms}});
        // On the move: the same strides (and sidesteps) with the arms at
        // their task, and looking about while moving on.
        const struct {
            const char* name;
            bool side;
            int32_t ticks;
            float reach, knee, bob, dir;
        } kMoves[] = {{"trotter_run", false, 20, 0.75f, 1.3f, 0.25f, 0.0f},
                      {"trotter_walk", false, 32, 0.4f, 0.7f, 0.1f, 0.0f},
                      {"trotter_run_right", true, 20, 0.45f, 1.0f, 0.0f, -1.0f},
                      {"trotter_run_left", true, 20, 0.45f, 1.0f, 0.0f, 1.0f},
                      {"trotter_walk_right", true, 32, 0.25f, 0.6f, 0.0f, -1.0f},
                      {"trotter_walk_left", true, 32, 0.25f, 0.6f, 0.0f, 1.0f}};
        for (const auto& m : kMoves) {
            auto legs = [&](const std::vector<BoneTurn>& with) {
                return m.side ? SideStepKeys(m.ticks, m.reach, m.knee, m.dir, with)
                              : StrideKeys(m.ticks, m.reach, m.knee, m.bob, with);
            };
            const std::string base = m.name;
            add(base + "_reload" + s, m.ticks, true, legs(reload));
            add(base + "_wchange" + s, m.ticks, true, legs(lowered));
            std::vector<BodyKey> scan = legs(arms);
            for (size_t k = 0; k < scan.size(); ++k)
                scan[k].turns.push_back(Twist("head", k % 4 == 1 ? 0.6f : k % 4 == 3 ? -0.6f : 0.0f));
            add(base + "_scan" + s, m.ticks, true, scan);
        }
        // In the air: the knees drawn up, the arms at their task.
        const std::vector<BoneTurn> tuck = {Swing("l_leg", 0.7f), Swing("r_leg", 0.4f),
                                            Swing("l_shin", -1.3f), Swing("r_shin", -0.9f)};
        add("trotter_jump_fire_sg" + s, 9, false,
            {{0, With(tuck, arms)}, {2, With(tuck, Arms(pitch - 0.3f))}, {9, With(tuck, arms)}});
        add("trotter_jump_fire_rr" + s, 15, false,
            {{0, With(tuck, arms)}, {3, With(tuck, Arms(pitch + 0.6f))}, {15, With(tuck, arms)}});
        add("trotter_jump_idle_reload" + s, 30, false,
            {{0, With(tuck, arms)},
             {8, With(tuck, reload)},
             {22, With(tuck, reload)},
             {30, With(tuck, arms)}});
        add("trotter_jump_idle_wchange" + s, 15, false,
            {{0, With(tuck, arms)}, {6, With(tuck, lowered)}, {15, With(tuck, arms)}});
        // Turning on the spot while firing: the turn's steps with the gun held down on its shot.
        for (const float dir : {1.0f, -1.0f}) {
            std::vector<BodyKey> keys = TurnKeys(dir, arms);
            keys[1].turns = With(keys[1].turns, {Swing("r_arm", -0.3f), Swing("l_arm", -0.3f)});
            add(std::string(dir > 0.0f ? "Trotter_turn_left_fire" : "Trotter_turn_right_fire") + s, 16, false,
                keys);
        }
        // Under the jet pack: hanging from it, the legs loose, the body
        // leaning the way it flies (forward, back, to either side); a
        // machine gun's shot held down, another's thrown high; a reload as
        // on the ground.
        const struct {
            const char* aim;  // the flight's aim animation; its fires and reload share the rest of the name
            const char* rest;
            BoneTurn lean;
        } kFlights[] = {{"Trotter_turbo_idle_aim", "trotter_turbo_idle_", Lean("center", 0.0f)},
                        {"trotter_turbo_forward_aim", "trotter_turbo_forward_", Lean("center", 0.35f)},
                        {"Trotter_turbo_backward_aim", "trotter_turbo_backward_", Lean("center", -0.3f)},
                        {"Trotter_turbo_left_aim", "trotter_turbo_left_", Spread("center", -0.3f)},
                        {"Trotter_turbo_right_aim", "trotter_turbo_right_", Spread("center", 0.3f)}};
        for (const auto& f : kFlights) {
            const std::vector<BoneTurn> hang = {f.lean, Swing("l_leg", 0.25f), Swing("r_leg", -0.1f),
                                                Swing("l_shin", -0.4f), Swing("r_shin", -0.2f)};
            const std::vector<BoneTurn> hang2 = {f.lean, Swing("l_leg", -0.1f), Swing("r_leg", 0.25f),
                                                 Swing("l_shin", -0.2f), Swing("r_shin", -0.4f)};
            const std::string rest = f.rest;
            add(f.aim + s, 30, true,
                {{0, With(hang, arms)}, {15, With(hang2, arms)}, {30, With(hang, arms)}});
            add(rest + "mfire" + s, 9, false,
                {{0, With(hang, arms)}, {2, With(hang, Arms(pitch - 0.2f))}, {9, With(hang, arms)}});
            add(rest + "fire" + s, 15, false,
                {{0, With(hang, arms)}, {3, With(hang, Arms(pitch + 0.6f))}, {15, With(hang, arms)}});
            add(rest + "reload" + s, 30, false,
                {{0, With(hang, arms)},
                 {8, With(hang, reload)},
                 {22, With(hang, reload)},
                 {30, With(hang, arms)}});
        }
    }
    const std::vector<BoneTurn> arms = Arms(0.0f);
    // Landings: a crouch that the body rises out of.
    add("trotter_jump_land", 9, false, {Crouch(0, 0.6f, arms), {9, arms}});
    add("Trotter_land_soft", 9, false, {Crouch(0, 0.35f, arms), {9, arms}});
    add("trotter_land_hard", 18, false, {Crouch(0, 0.9f, arms), Crouch(9, 0.7f, arms), {18, arms}});
    // Falling: arms flung up and waving, legs kicking.
    const std::vector<BoneTurn> flailA = {Swing("r_arm", 2.3f),   Swing("l_arm", 1.6f), Spread("l_arm", 0.6f),
                                          Spread("r_arm", -0.6f), Swing("l_leg", 0.5f), Swing("r_leg", -0.3f),
                                          Swing("l_shin", -0.8f)};
    const std::vector<BoneTurn> flailB = {
        Swing("r_arm", 1.6f),  Swing("l_arm", 2.3f), Spread("l_arm", 0.9f), Spread("r_arm", -0.9f),
        Swing("l_leg", -0.3f), Swing("r_leg", 0.5f), Swing("r_shin", -0.8f)};
    add("trotter_fall_into", 9, false, {{0, arms}, {9, flailA}});
    add("trotter_fall_loop", 20, true, {{0, flailA}, {10, flailB}, {20, flailA}});
    // Idles: looking about, stretching, shifting the weight, checking the
    // gun, shrugging.
    add("trotter_idle_1", 60, false,
        {{0, arms},
         {15, With({Twist("head", 0.7f)}, arms)},
         {40, With({Twist("head", -0.7f)}, arms)},
         {60, arms}});
    add("trotter_idle_2", 60, false,
        {{0, arms},
         {20, {Swing("r_arm", 2.6f), Swing("l_arm", 2.6f), Lean("chest", -0.2f)}},
         {40, {Swing("r_arm", 2.6f), Swing("l_arm", 2.6f), Lean("chest", -0.2f)}},
         {60, arms}});
    add("trotter_idle_3", 45, false,
        {{0, arms},
         {15, With({Spread("l_leg", 0.25f), Spread("r_leg", 0.25f), Twist("belly", 0.2f)}, arms), -0.05f},
         {30, With({Spread("l_leg", -0.25f), Spread("r_leg", -0.25f), Twist("belly", -0.2f)}, arms), -0.05f},
         {45, arms}});
    add("trotter_idle_4", 60, false,
        {{0, arms},
         {20, With({Lean("head", 0.5f)}, Arms(0.4f))},
         {40, With({Lean("head", 0.5f)}, Arms(0.4f))},
         {60, arms}});
    add("trotter_idle_5", 45, false,
        {{0, arms},
         {15, With({Spread("l_arm", 0.5f), Spread("r_arm", -0.5f), Lean("head", -0.2f)}, arms)},
         {45, arms}});
    // Hit: knocked back a little or a lot.
    add("Trotter_hit_small", 9, false,
        {{0, arms}, {3, With({Lean("chest", -0.35f), Lean("head", -0.2f)}, arms)}, {9, arms}});
    add("Trotter_hit_med", 15, false,
        {{0, arms},
         {4, With({Lean("chest", -0.6f), Lean("head", -0.3f), Swing("l_leg", 0.3f)}, arms)},
         {15, arms}});
    // A throw from the left hand: the arm back over the shoulder, then flung forward.
    add("trotter_throw", 15, false,
        {{0, arms},
         {6, With({Swing("l_arm", 2.6f), Twist("belly", 0.4f)}, Arms(0.0f))},
         {10, {Swing("l_arm", 0.6f), Twist("belly", -0.3f), Swing("r_arm", 0.0f)}},
         {15, arms}});
    // The punching glove: wound up, then three punches (a jab, a hook and an uppercut).
    const std::vector<BoneTurn> wound = {Swing("r_arm", -0.9f), Swing("l_arm", 0.7f), Twist("belly", -0.45f),
                                         Swing("l_leg", 0.3f), Swing("r_leg", -0.3f)};
    const std::vector<BoneTurn> wound2 = {Swing("r_arm", -1.0f), Swing("l_arm", 0.6f), Twist("belly", -0.5f),
                                          Swing("l_leg", 0.3f), Swing("r_leg", -0.3f)};
    add("trotter_windup", 30, true, {{0, wound}, {15, wound2}, {30, wound}});
    add("trotter_punch_1", 9, false,
        {{0, wound}, {3, {Swing("r_arm", 0.3f), Twist("belly", 0.4f)}}, {9, wound}});
    add("trotter_punch_2", 9, false,
        {{0, wound}, {3, {Swing("r_arm", 0.2f), Spread("r_arm", 0.9f), Twist("belly", 0.7f)}}, {9, wound}});
    add("trotter_punch_3", 9, false,
        {{0, wound}, {3, {Swing("r_arm", 1.9f), Twist("belly", 0.3f), Lean("chest", -0.2f)}}, {9, wound}});
    // The topsy-turvy: a crouch with the hands up, arms spread while the
    // world turns, then hanging with the legs dangling.
    const std::vector<BoneTurn> spread = {Swing("r_arm", 1.2f), Swing("l_arm", 1.2f), Spread("l_arm", 1.0f),
                                          Spread("r_arm", -1.0f)};
    add("trotter_topsy_into", 15, false, {{0, arms}, Crouch(8, 0.4f, Arms(1.0f)), {15, spread}});
    AnmImageSpec turn = KeyedAnimation(
        "trotter_topsy_world_turn", body, 20, false,
        {{0, spread}, {10, With({Spread("l_leg", 0.3f), Spread("r_leg", -0.3f)}, spread)}, {20, spread}});
    // Half way through, the topsy-turvy object is made.
    turn.notes = {{10, {{"", "topsy_create"}}}};
    anims.push_back(turn);
    // Looking about while standing: the head and the shoulders turn one
    // way and the other.
    add("trotter_scan_1", 60, false,
        {{0, arms},
         {15, With({Twist("head", 0.6f), Twist("belly", 0.25f)}, arms)},
         {40, With({Twist("head", -0.6f), Twist("belly", -0.25f)}, arms)},
         {60, arms}});
    // Running while throwing: the strides with the left arm thrown.
    add("trotter_run_throw", 20, true,
        StrideKeys(20, 0.75f, 1.3f, 0.25f,
                   {Swing("r_arm", 0.0f), Swing("l_arm", 2.2f), Twist("belly", 0.3f)}));
    // The jet pack's landings: a deep crouch the body rises out of, and one
    // sliding on with the body leaning back.
    add("Trotter_turbo_land", 12, false, {Crouch(0, 0.8f, arms), {12, arms}});
    add("Trotter_turbo_skid", 18, false,
        {Crouch(0, 0.7f, With({Lean("center", -0.3f)}, arms)),
         Crouch(9, 0.5f, With({Lean("center", -0.2f)}, arms)),
         {18, arms}});
    // Pulled toward a black hole: leaning back against the pull, one foot
    // braced forward, the arms reaching out and shaking.
    const std::vector<BoneTurn> braced = {Lean("center", -0.3f), Swing("l_leg", 0.5f), Swing("l_shin", -0.2f),
                                          Swing("r_leg", -0.2f)};
    add("trotter_blackhole_pull", 20, true,
        {{0, With(braced, Arms(0.3f))}, {10, With(braced, Arms(0.45f))}, {20, With(braced, Arms(0.3f))}});
    add("trotter_topsy_hanging", 30, true,
        {{0, With({Swing("l_leg", 0.3f), Swing("r_leg", -0.2f)}, spread)},
         {15, With({Swing("l_leg", -0.2f), Swing("r_leg", 0.3f)}, spread)},
         {30, With({Swing("l_leg", 0.3f), Swing("r_leg", -0.2f)}, spread)}});
    return anims;
}
