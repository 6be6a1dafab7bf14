// ClothObject ("cloth"): a garment (a cape) simulated as a ragdoll and hung
// on an owner character: up to four of its bones are pinned every frame to
// the owner's bones of the same names through the physics world's keyframe
// drive. The owner creates it, names the bone definitions (SetBoneDefs) and
// binds itself (SetOwner); the cloth removes itself once its owner is gone.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/objects/object.h"

class ClothObject : public Object {
  public:
    static constexpr uint32_t kMaxBoneDefs = 4;
    // The strongest drive gain (per second).
    static constexpr float kStiffness = 40.0f;

    // BoneDefI::flags.
    enum : uint32_t {
        BONE_KEYFRAMED = 0x1,  // switch the body to keyframed motion (once)
        BONE_PINNED = 0x2,     // drive the body to the owner's bone every frame
        BONE_LAYER_128 = 0x4,  // collision layer 128 (once)
        BONE_LAYER_256 = 0x8,  // collision layer 256 (once)
    };

    struct BoneDefI {
        char name[32];  // a bone of both skeletons
        uint32_t flags;
        KIV_Matrix offsetMat;  // the cloth's bone relative to the owner's
    };
    // One (bone name, flags) pair of a SetBoneDefs list; a null name ends the list.
    struct BoneDefPair {
        const char* name;
        uint32_t flags;
    };

    const SaveTableEntry* GetSaveTable() override { return CLASS(ClothObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // Lets go of the owner and the definitions, once.
    void Remove() override;
    // Places and starts the simulation on the first frame (or resumes the
    // one a saved game held), then pins the bodies to the owner's bones.
    void Update() override;
    // Draws the garment where its bodies are, its pose taken from them again
    // however its bones were evaluated since its last update.
    void Render() override;

    // The definitions of the list (at most four are taken, with a warning for
    // more); null clears them.
    void SetBoneDefs(const BoneDefPair* pairs);
    // Holds a reference on the new owner and drops the old one's.
    void SetOwner(Object* owner);

    // The drive gain of this frame: one over the frame's physics time, at most the stiffness.
    static float DriveGain(int32_t subSteps, float subDelta, float stiffness);

    Object* GetOwner() const { return m_attachmentObject; }
    uint32_t GetBoneDefTotal() const { return m_boneDefTotal; }
    const BoneDefI& GetBoneDef(uint32_t i) const { return m_boneDefs[i]; }
    bool IsSimulated() const { return m_simulated != 0; }

    static const SaveTableEntry CLASS(ClothObject)[];
    static const SaveTableEntry CLASS(BoneDefI)[];

  private:
    void StartSimulation();
    // A cloth saved while it hung simulated goes on from where its bodies
    // were read back: they return to the world as they were, and the joints
    // between them (which are not saved) are made again where the garment
    // hangs now, without placing it anew.
    void ResumeSimulation();
    // Where the cloth's object would stand for its first bone to lie on the
    // owner's bone of that name; false when either lacks it.
    bool PlaceOnOwner(KIV_Matrix* place);

    BoneDefI m_boneDefs[kMaxBoneDefs]{};
    uint32_t m_boneDefTotal = 0;
    Object* m_attachmentObject = nullptr;  // the owner (one reference)
    float m_attachmentStiffness = kStiffness;
    uint8_t m_simulated = 0;  // placed and simulating
};
