// The sample data's articulated bodies: keyed animations of a skeleton's
// bones, and the player's body (skeleton, weighted skin, ragdoll collision
// model and the animations of the rows it plays).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/anm_writer.h"

// A node at a fixed place under its parent (a camera node when fov > 0),
// turned by the rotation's quaternion when one is given.
AnmNodeSpec FixedNode(const std::string& name, const std::string& parent, float x, float y, float z,
                      float fov = 0.0f, const float* rotation = nullptr);

// A bone's rotation in a key: about the axis (x, y, z of its parent's space,
// its length the angle in radians); several turns of one bone compose in order.
struct BoneTurn {
    std::string bone;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
// A pose at a tick of the animation: the bones turned from their rest
// pose (bones not named stand at rest) and the root raised by lift.
struct BodyKey {
    int32_t tick = 0;
    std::vector<BoneTurn> turns;
    float lift = 0.0f;
};

// Turns of one bone, named by what they do to a limb in the rest pose of a
// character facing -y with +z up: Swing moves the end of a hanging limb
// forward and raises a limb held forward (a negative angle the other way);
// Lean bows an upright segment forward; Spread moves a hanging limb's end
// toward +x; Twist turns about the vertical.
BoneTurn Swing(const std::string& bone, float angle);
BoneTurn Lean(const std::string& bone, float angle);
BoneTurn Spread(const std::string& bone, float angle);
BoneTurn Twist(const std::string& bone, float angle);

// "anims\<name>.anm" of ticks at 30 a second over the skeleton, each bone
// named in a key turned by its keys (slerped between them, at rest in keys
// that do not name it), the root (the tree's first node) raised by the keys'
// lifts; loop repeats the keys past the end.
AnmImageSpec KeyedAnimation(const std::string& name, const AnmTreeSpec& tree, int32_t ticks, bool loop,
                            const std::vector<BodyKey>& keys);

// The player's skeleton "trotter": hips ("center") 2.5 above the feet, the
// spine ("belly", "chest"), the head, the shoulders ("l_arm", "r_arm") with
// the hands the weapons hang from and the throws leave from ("ref_rhand",
// "L_hand"), two legs of hip, shin, ankle and foot, and apart from the body
// (so the body's twist never turns the view) the camera: the pivot
// "Camera_start" 4 above the feet facing the player's forward, the lens
// "Camera_end" behind and above it and over its right shoulder, looking past
// the player along its forward (-y), the machine gun's and the sniper
// rifle's zoom lenses, and the lens farther back and higher that watches the player hang
// upside down ("Camera03"); last, so that it moves no other node's number, the
// point shots and aims go for ("ref_hit_00"), mid-torso, 3.6 above the feet.
AnmTreeSpec TrotterSkeleton();
// The player's skin "trotter_lod0": a red coat over hips, torso and arms,
// dark trousers on the legs and a pale head, each box weighted to its bones.
SknImageSpec TrotterSkin();
// The player's collision model "trotter_col": a box on the hips, chest,
// head, each arm, thigh and shin, joined at the waist, neck, shoulders, hips
// and knees, the ragdoll the player falls as when it dies.
SknImageSpec TrotterCollisionSkin();
// Every animation of the player, the reference pose "Trotter_ref" and the
// collision pose "trotter_col" first.
std::vector<AnmImageSpec> TrotterAnimations();
// The player's textures (name, ARGB colour), its gun's steel among them.
std::vector<std::pair<std::string, uint32_t>> TrotterColours();
