#include "game/effects/fx_data.h"

#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"

namespace {

// Spawn flags and type hint of the objects scripts create.
constexpr uint16_t kEffectObjectSpawnFlags = 1024;
constexpr int32_t kEffectObjectTypeHint = 170;
constexpr uint32_t kEffectLockFlags = 1;

// Operand layouts of the defined opcodes 4..121 (see fx_data.h for the letters).
constexpr const char* kLayouts[FX_OP_LAST_DEFINED + 1] = {
    nullptr, nullptr, nullptr, nullptr,
    /* 4 end */ "",
    /* 5 create */ "s",
    /* 6 push */ "",
    /* 7 pop */ "",
    /* 8 life */ "r",
    /* 9 fade in */ "rr",
    /* 10 fade out */ "r",
    /* 11 scale */ "r",
    /* 12 linear scale */ "rr",
    /* 13 exponential scale */ "rr",
    /* 14 logarithmic scale */ "rr",
    /* 15 attach */ "s",
    /* 16 impulse */ "r",
    /* 17 gravity */ "r",
    /* 18 pause */ "r",
    /* 19 create locked */ "s",
    /* 20 log */ "",
    /* 21 wait */ "",
    /* 22 invisible */ "",
    /* 23 emitter at the object */ "sr",
    /* 24 emitter at a bone */ "sr",
    /* 25 emitter at a bone with child bones */ "sr",
    /* 26 rotate */ "rrr",
    /* 27 child effect at a point */ "srrr",
    /* 28 height offset */ "r",
    /* 29 on death */ "s",
    /* 30 drift */ "r",
    /* 31 particle emitter */ "ur",
    /* 32 blur */ "ff",
    /* 33 size */ "ff",
    /* 34 scale rate */ "ff",
    /* 35 damping */ "ff",
    /* 36 speed */ "ff",
    /* 37 life span */ "ff",
    /* 38 cone angle */ "ff",
    /* 39 particle emitter at the object */ "ur",
    /* 40 particle emitter at a bone */ "ur",
    /* 41 particle emitter at the location */ "ur",
    /* 42 stop the emitter */ "r",
    /* 43 texture coordinates */ "ffff",
    /* 44 colour */ "ffff",
    /* 45 particle emitter at a position */ "urvv",
    /* 46 kite */ "",
    /* 47 attach locked */ "s",
    /* 48 emitter with bone lists */ "sr",
    /* 49 initial rotation */ "rrr",
    /* 50 hit ground */ "",
    /* 51 on hit delete */ "",
    /* 52 on hit death */ "",
    /* 53 on hit effect */ "suf",
    /* 54 emitter with random rotation */ "srvv",
    /* 55 create, clear list A */ "s",
    /* 56 sound */ "Nu",
    /* 57 sound at a bone */ "Nu",
    /* 58 sound, not positioned on the player */ "Nu",
    /* 59 screen shake */ "fff",
    /* 60 hit objects */ "",
    /* 61 hit ground */ "",
    /* 62 orient along motion */ "",
    /* 63 force feedback */ "suuff",
    /* 64 UV rotation */ "ufffff",
    /* 65 UV scale, random */ "uffff",
    /* 66 UV scale, linear */ "ufffff",
    /* 67 UV scale, logarithmic */ "ufffff",
    /* 68 UV scale, exponential */ "ufffff",
    /* 69 UV scroll */ "uffff",
    /* 70 emitter axis */ "fff",
    /* 71 emitter axis relative to the object */ "fff",
    /* 72 particle gravity */ "ff",
    /* 73 particle fade */ "fff",
    /* 74 light */ "fff",
    /* 75 upright billboard about x */ "",
    /* 76 upright billboard about the vertical */ "",
    /* 77 streamer */ "",
    /* 78 streamer, clear list A */ "",
    /* 79 thickness ramp */ "R",
    /* 80 alpha ramp */ "R",
    /* 81 red ramp */ "R",
    /* 82 green ramp */ "R",
    /* 83 blue ramp */ "R",
    /* 84 streamer length */ "f",
    /* 85 streamer texture */ "s",
    /* 86 streamer coordinates */ "ffff",
    /* 87 streamer transparency */ "u",
    /* 88 light specular */ "fff",
    /* 89 light ambient */ "fff",
    /* 90 light half range */ "f",
    /* 91 colour post effect */ "ffff",
    /* 92 blur */ "f",
    /* 93 radial blur */ "ffff",
    /* 94 post effect timing */ "fff",
    /* 95 post effect distance fade */ "ff",
    /* 96 end post effect */ "",
    /* 97 second fade */ "ff",
    /* 98 background object */ "uu",
    /* 99 texture animation */ "suufu",
    /* 100 absolute impulse */ "rrr",
    /* 101 texture look-up */ "uus",
    /* 102 burst */ "",
    /* 103 scene light fade, linear */ "urrr",
    /* 104 scene light fade, exponential */ "urrr",
    /* 105 scene light fade, logarithmic */ "urrr",
    /* 106 decal */ "fs",
    /* 107 fog fade, linear */ "fffff",
    /* 108 fog fade, exponential */ "fffff",
    /* 109 fog fade, logarithmic */ "fffff",
    /* 110 shader flag */ "",
    /* 111 shader flag */ "",
    /* 112 second blur */ "f",
    /* 113 second radial blur */ "ffff",
    /* 114 slow motion */ "ff",
    /* 115 camera path */ "s",
    /* 116 camera path, style 2 */ "s",
    /* 117 face direction */ "",
    /* 118 on hit area damage */ "ffff",
    /* 119 afterburn */ "uuuf",
    /* 120 child effect at the object */ "s",
    /* 121 inert */ "",
};

// What stepping over a command takes: for layouts of fixed-size operands
// only, the bytes and the ranges drawn (their values are not needed, but the
// draws keep the random sequence that of a script whose commands all act).
struct OperandPlan {
    bool fixed;
    uint8_t words;   // 32-bit words of operands
    uint8_t ranges;  // ranges among them
};

constexpr OperandPlan PlanOf(const char* layout) {
    OperandPlan plan{layout != nullptr, 0, 0};
    for (const char* c = layout; c != nullptr && *c != 0; ++c) {
        switch (*c) {
            case 'f':
            case 'u':
                plan.words += 1;
                break;
            case 'v':
                plan.words += 3;
                break;
            case 'r':
                plan.words += 2;
                plan.ranges += 1;
                break;
            default:
                plan.fixed = false;
                break;
        }
    }
    return plan;
}

constexpr auto MakePlans() {
    struct {
        OperandPlan plan[FX_OP_LAST_DEFINED + 1];
    } plans{};
    for (uint32_t op = 0; op <= FX_OP_LAST_DEFINED; ++op) plans.plan[op] = PlanOf(kLayouts[op]);
    return plans;
}
constexpr auto kPlans = MakePlans();

const char* TemplateNameOf(Object* object) {
    return object != nullptr ? object->GetTemplateName() : "";
}

ObjectSystem* Objects() {
    Game* game = g_game;
    return game != nullptr ? game->m_objects : nullptr;
}

// An "fx" object of the template, on the lists the effect's flags name.
Object* MakeEffectObject(const FxData* fx, const char* templateName) {
    ObjectSystem* objects = Objects();
    Object* object = CreateObject("fx", templateName, objects, nullptr, kEffectObjectSpawnFlags, nullptr, nullptr,
                                  nullptr, 0, kEffectObjectTypeHint, 0);
    if (object == nullptr || objects == nullptr) return object;
    if ((fx->flags & FX_OBJECTS_FX_LIST) != 0) object->AddToList(objects->GetList(OBJLIST_FX_SYSTEM));
    if ((fx->flags & FX_OBJECTS_PAUSED_LIST) != 0) object->AddToList(objects->GetList(OBJLIST_PAUSED));
    return object;
}

bool Alive(const Object* object) {
    return object != nullptr && object->IsAlive();
}

// Drops the effect's hold on an object that has gone.
void LetGo(Object** member) {
    Object* object = *member;
    *member = nullptr;
    object->DropReference();
}

}  // namespace

// --- Reader ------------------------------------------------------------------------------------

const char* FxOperandLayout(uint32_t op) {
    if (op == FX_OP_NAME_LIST) return "N";
    return op <= FX_OP_LAST_DEFINED ? kLayouts[op] : nullptr;
}

// --- FxData ------------------------------------------------------------------------------------

FxData* FxData::Create(FxSystem* system) {
    return system != nullptr ? system->NewEffect() : nullptr;
}

void FxData::LogObject(Object* object) {
    if (object == nullptr) return;
    if (logList == nullptr) logList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    logList->AddTail(object->AddReference());
    flags |= FX_HAS_LOG_LIST;
}

bool FxData::Execute(FxSystem* system, FxData* fx) {
    // 1: an effect whose lock object or followed object has gone ends.
    if (fx->pLockObject != nullptr && !fx->pLockObject->IsAlive()) {
        LetGo(&fx->pLockObject);
        return true;
    }
    if (fx->pGameLockParent != nullptr && !fx->pGameLockParent->IsAlive()) {
        LetGo(&fx->pGameLockParent);
        return true;
    }
    // 2
    FxData* outer = system->GetCurrentEffect();
    system->SetCurrentEffect(fx);
    FxExecution e{system, fx, {fx->pCurPos, system->GetCommandAreaEnd()}, nullptr, nullptr, nullptr, nullptr,
                  false, false};
    if (!system->InCommandArea(e.in.at)) e.in.at = e.in.end;
    // 3-4
    uint32_t op = 0, lastOp = 0;
    while (!e.stop) {
        if (!e.in.Word(&op)) {
            KIV_DebugPrint("Fx : Script of fx %s runs past the end of the effect data\n", fx->fxName);
            e.finished = e.stop = true;
            break;
        }
        bool ok = true;
        switch (op) {
            case FX_OP_END:
                e.finished = e.stop = true;
                break;
            case FX_OP_CREATE:
            case FX_OP_CREATE_CLEAR_LIST: {
                const char* name = nullptr;
                ok = e.in.String(&name);
                if (!ok) break;
                e.current = FxCreateEffectObject(fx, name);
                if (op == FX_OP_CREATE_CLEAR_LIST) e.listA = nullptr;
                break;
            }
            case FX_OP_CREATE_LOCKED: {
                const char* name = nullptr;
                ok = e.in.String(&name);
                if (!ok) break;
                e.current = FxCreateLockedObject(system, fx, name, e.listA);
                e.listA = nullptr;
                break;
            }
            case FX_OP_PUSH: {
                if (e.current == nullptr) break;
                if (e.stack != nullptr)
                    KIV_DebugPrint("Fx : Pushing object w/o a previous Pop\nFx %s\nObject %s", fx->fxName,
                                   TemplateNameOf(e.current));
                FxStackNode* node = system->NewStackNode();
                node->object = e.current;
                node->next = e.stack;
                e.stack = node;
                break;
            }
            case FX_OP_POP: {
                if (e.current == nullptr) break;
                if (FxStackNode* top = e.stack) {
                    if (top->object != nullptr) top->object->InvalidateProcessStamp();
                    e.stack = top->next;
                    system->FreeStackNode(top);
                }
                e.current = nullptr;
                break;
            }
            case FX_OP_PAUSE: {
                float time = 0.0f;
                ok = e.in.Range(&time);
                if (!ok) break;
                e.stop = true;
                if (e.stack != nullptr) {
                    KIV_DebugPrint("Fx : Invalid Pause location (no fxppop)\n%s", fx->fxName);
                    break;
                }
                fx->timer = time;
                fx->state = FX_STATE_PAUSE;
                break;
            }
            case FX_OP_WAIT:
                e.stop = true;
                if (e.stack != nullptr) {
                    KIV_DebugPrint("Fx : Invalid Wait location (no fxppop)\n%s", fx->fxName);
                    break;
                }
                fx->state = FX_STATE_WAIT;
                break;
            case FX_OP_NAME_LIST: {
                const uint8_t* list = nullptr;
                ok = e.in.NameList(&list);
                if (!ok) break;
                if (e.listA == nullptr)
                    e.listA = list;
                else
                    e.listB = list;
                break;
            }
            case FX_OP_ATTACH:
            case FX_OP_ATTACH_LOCKED: {
                const char* name = nullptr;
                ok = e.in.String(&name);
                if (!ok) break;
                const uint8_t* script = system->FindScript(name);
                if (script == nullptr)
                    KIV_DebugPrint("Fx : Failed to attach, can't find fx\n%s", name);
                else if (e.Pushed() == nullptr)
                    KIV_DebugPrint("Fx : Failed to attach (no fxpush)\n%s", fx->fxName);
                else
                    FxAttachChildEffect(system, script, e.Pushed(), e.listA, e.listB, op == FX_OP_ATTACH_LOCKED);
                e.listA = e.listB = nullptr;
                break;
            }
            default: {
                // A command of fixed-size operands is stepped over at once.
                if (op <= FX_OP_LAST_DEFINED && kPlans.plan[op].fixed) {
                    const OperandPlan& plan = kPlans.plan[op];
                    if (size_t(e.in.end - e.in.at) < size_t(plan.words) * 4) {
                        e.in.at = e.in.end;
                        ok = false;
                        break;
                    }
                    e.in.at += size_t(plan.words) * 4;
                    for (uint32_t r = 0; r < plan.ranges; ++r) KIV_RandValue();
                    break;
                }
                const char* layout = FxOperandLayout(op);
                if (layout == nullptr) {
                    KIV_DebugPrint("Fx System got unknown opcode for fx\n%s\nop %d last op %d", fx->fxName,
                                   int32_t(op), int32_t(lastOp));
                    break;
                }
                ok = e.in.Skip(layout);
                break;
            }
        }
        if (!ok) {
            KIV_DebugPrint("Fx : Script of fx %s runs past the end of the effect data\n", fx->fxName);
            e.finished = e.stop = true;
        }
        lastOp = op;
    }
    // 5
    if ((fx->flags & FX_END_REQUESTED) != 0) e.finished = true;
    fx->pCurPos = e.in.at;
    while (FxStackNode* node = e.stack) {
        e.stack = node->next;
        system->FreeStackNode(node);
    }
    system->SetCurrentEffect(outer);
    return e.finished;
}

// --- Objects and child effects -------------------------------------------------------------------

Object* FxCreateEffectObject(FxData* fx, const char* templateName) {
    // Objects locked to a lock object that has gone would be left where they
    // were made: none is made.
    if ((fx->flags & FX_LOCK_CREATED) != 0 && !Alive(fx->pLockObject)) return nullptr;
    Object* object = MakeEffectObject(fx, templateName);
    if (object == nullptr) return nullptr;
    if ((fx->flags & FX_LOCK_CREATED) != 0) {
        Object::LockObject(fx->parent, fx->pLockObject, object, fx->child, OBJ_INERT, kEffectLockFlags);
    } else if ((fx->flags & FX_HAS_MATRIX) == 0) {
        object->SetPosition(false, fx->pos);
    } else if ((fx->flags & FX_PLACE_BY_MATRIX) != 0) {
        // With a child bone, the object is placed so that the bone lands on the matrix.
        KIV_Matrix placement = fx->lockMat;
        if (fx->child != nullptr && object->HasBone(fx->child)) {
            KIV_Matrix bone, inverse;
            Object::GetBoneTransform(object, fx->child, &bone, false, nullptr, nullptr, true, 0, false);
            if (KIV_Matrix::Invert(bone, inverse)) KIV_Matrix::Multiply(inverse, placement, fx->lockMat);
        }
        object->SetTransform(false, &placement);
    } else if (Alive(fx->pLockObject)) {
        // Placed where the lock would hold it, then let go.
        Object::LockObject(fx->parent, fx->pLockObject, object, fx->child, OBJ_INERT, kEffectLockFlags);
        object->UpdateLockTransform();
        if (!object->IsAlive()) return nullptr;
        object->Unlock();
    } else {
        object->SetPosition(false, fx->pos);
    }
    return object;
}

Object* FxCreateLockedObject(FxSystem* system, FxData* fx, const char* templateName, const uint8_t* nameList) {
    if ((fx->flags & FX_HAS_LOCK_PARENT) == 0) {
        KIV_DebugPrint("Fx : Unable to create locked\nobject for fx (code\nnot setup");
        return nullptr;
    }
    if (!Alive(fx->pGameLockParent)) return nullptr;
    Object* object = MakeEffectObject(fx, templateName);
    if (object == nullptr) return nullptr;
    const char* childBone = system->PickName(nameList);
    Object::LockObject(fx->gameLockParent, fx->pGameLockParent, object, childBone, OBJ_INERT, kEffectLockFlags);
    object->UpdateLockTransform();
    if (!object->IsAlive()) return nullptr;
    return object;
}

FxData* FxAttachChildEffect(FxSystem* system, const uint8_t* script, Object* pushed, const uint8_t* listA,
                            const uint8_t* listB, bool lock) {
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION | FX_PLACE_SCRIPT | FX_PLACE_STAY_FROM_FLAGS2;
    params.script = script;
    pushed->GetLocation(params.position);
    FxData* child = FxCreate(false, system, nullptr, &params);
    if (child == nullptr) return nullptr;
    if (lock) child->flags |= FX_LOCK_CREATED;
    child->parent = system->PickName(listA);
    child->child = system->PickName(listB);
    child->pLockObject = pushed->AddReference();
    return child;
}
