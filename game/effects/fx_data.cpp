#include "game/effects/fx_data.h"

#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_opcodes.h"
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
    nullptr,
    nullptr,
    nullptr,
    nullptr,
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

const char* TemplateNameOf(Object* object) {
    return object != nullptr ? object->GetTemplateName() : "";
}

float FrameTime() {
    Game* game = g_game;
    return game != nullptr && game->m_fx != nullptr ? game->m_fx->GetFrameTime() : 0.0f;
}

ObjectSystem* Objects() {
    Game* game = g_game;
    return game != nullptr ? game->m_objects : nullptr;
}

// An "fx" object of the template, on the lists the effect's flags name.
Object* MakeEffectObject(const FxData* fx, const char* templateName) {
    ObjectSystem* objects = Objects();
    Object* object = CreateObject("fx", templateName, objects, nullptr, kEffectObjectSpawnFlags, nullptr,
                                  nullptr, nullptr, 0, kEffectObjectTypeHint, 0);
    if (object == nullptr || objects == nullptr) return object;
    if ((fx->flags & FX_OBJECTS_FX_LIST) != 0) object->AddToList(objects->GetList(OBJLIST_FX_SYSTEM));
    if ((fx->flags & FX_OBJECTS_PAUSED_LIST) != 0) object->AddToList(objects->GetList(OBJLIST_PAUSED));
    if (auto* effect = dynamic_cast<FxObject*>(object)) {
        if ((fx->flags & FX_OBJECTS_FX_LIST) != 0) effect->m_flags2 |= FX_OBJ2_HUD;
        // Its first step covers the part of the frame since the effect's start.
        effect->m_secsFrame = fx->secsframe - FrameTime();
    }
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

bool FxCommand::Decode(FxScriptReader& in, FxCommand* out, FxOperand* operands) {
    *out = FxCommand{};
    for (int k = 0; k < FX_MAX_OPERANDS; ++k) operands[k] = FxOperand{};
    if (!in.Word(&out->op)) return false;
    const char* layout = FxOperandLayout(out->op);
    out->defined = layout != nullptr;
    // The life span's range is checked before its value is drawn: its two floats are kept as they stand.
    if (out->op == 8) layout = "ff";
    int i = 0;
    for (const char* c = layout != nullptr ? layout : ""; *c != 0 && i < FX_MAX_OPERANDS; ++c) {
        FxOperand* o = operands;
        bool ok = true;
        switch (*c) {
            case 'f':
            case 'u':
                ok = in.Word(&o[i++].u);
                break;
            case 'r':
                ok = in.Float(&o[i].f) && in.Float(&o[i].high);
                out->ranges = uint8_t(out->ranges | 1u << i);
                ++i;
                break;
            case 'v':
                for (int k = 0; k < 3 && ok && i < FX_MAX_OPERANDS; ++k) ok = in.Word(&o[i++].u);
                break;
            case 's':
                ok = in.String(&o[i++].s);
                break;
            case 'N':
                ok = in.NameList(&o[i++].p);
                break;
            case 'R':
                ok = in.Ramp(&o[i].n, &o[i].p);
                ++i;
                break;
            default:
                break;
        }
        if (!ok) return false;
    }
    out->count = uint8_t(i);
    out->run = out->defined ? FxCommandHandlerFor(out->op) : nullptr;
    out->next = in.at;
    return true;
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
    FxData* outer = system->GetCurrentEffect();
    system->SetCurrentEffect(fx);
    FxExecution e{system,  fx,      {fx->pCurPos, system->GetCommandAreaEnd()},
                  nullptr, nullptr, nullptr,
                  nullptr, false,   false};
    if (!system->InCommandArea(e.in.at)) e.in.at = e.in.end;
    // 3-4: the commands as decoded at load; a position that starts none runs past the end.
    uint32_t lastOp = 0;
    FxOperand drawn[FX_MAX_OPERANDS];
    const FxCommand* command = system->CommandAt(e.in.at);
    for (; !e.stop; command = command->following) {
        if (command == nullptr) {
            KIV_DebugPrint("Fx : Script of fx %s runs past the end of the effect data\n", fx->fxName);
            e.in.at = e.in.end;
            e.finished = e.stop = true;
            break;
        }
        const uint32_t op = command->op;
        system->CountCommand(op);
        e.in.at = command->next;
        const FxOperand* o = command->operands;
        if (command->ranges != 0) {
            command->Draw(drawn);
            o = drawn;
        }
        if (command->run != nullptr) {
            command->run(e, op, o);  // a configuring command
            lastOp = op;
            continue;
        }
        switch (op) {
            case FX_OP_END:
                e.finished = e.stop = true;
                break;
            case FX_OP_CREATE:
            case FX_OP_CREATE_CLEAR_LIST:
                e.current = FxCreateEffectObject(fx, o[0].s);
                if (op == FX_OP_CREATE_CLEAR_LIST) e.listA = nullptr;
                if (e.current == nullptr) system->CountMissed(op);
                break;
            case FX_OP_CREATE_LOCKED:
                e.current = FxCreateLockedObject(system, fx, o[0].s, e.listA);
                e.listA = nullptr;
                if (e.current == nullptr) system->CountMissed(op);
                break;
            case FX_OP_PUSH: {
                if (e.current == nullptr) {
                    system->CountMissed(op);
                    break;
                }
                if (e.stack != nullptr)
                    KIV_DebugPrint("Fx : Pushing object w/o a previous Pop\nFx %s\nObject %s", fx->fxName,
                                   TemplateNameOf(e.current));
                FxStackNode* node = system->NewStackNode();
                node->object = e.current;
                node->effect = dynamic_cast<FxObject*>(e.current);
                node->next = e.stack;
                e.stack = node;
                break;
            }
            case FX_OP_POP: {
                if (e.current == nullptr) {
                    system->CountMissed(op);
                    break;
                }
                if (FxStackNode* top = e.stack) {
                    if (top->object != nullptr) top->object->InvalidateProcessStamp();
                    e.stack = top->next;
                    system->FreeStackNode(top);
                }
                e.current = nullptr;
                break;
            }
            case FX_OP_PAUSE:
                e.stop = true;
                if (e.stack != nullptr) {
                    KIV_DebugPrint("Fx : Invalid Pause location (no fxppop)\n%s", fx->fxName);
                    system->CountMissed(op);
                    break;
                }
                fx->timer = o[0].f;
                fx->state = FX_STATE_PAUSE;
                break;
            case FX_OP_WAIT:
                e.stop = true;
                if (e.stack != nullptr) {
                    KIV_DebugPrint("Fx : Invalid Wait location (no fxppop)\n%s", fx->fxName);
                    system->CountMissed(op);
                    break;
                }
                fx->state = FX_STATE_WAIT;
                break;
            case FX_OP_NAME_LIST:
                if (e.listA == nullptr)
                    e.listA = o[0].p;
                else
                    e.listB = o[0].p;
                break;
            case FX_OP_ATTACH:
            case FX_OP_ATTACH_LOCKED: {
                const uint8_t* script = system->FindScript(o[0].s);
                if (script == nullptr || e.Pushed() == nullptr) system->CountMissed(op);
                if (script == nullptr)
                    KIV_DebugPrint("Fx : Failed to attach, can't find fx\n%s", o[0].s);
                else if (e.Pushed() == nullptr)
                    KIV_DebugPrint("Fx : Failed to attach (no fxpush)\n%s", fx->fxName);
                else
                    FxAttachChildEffect(system, script, e.Pushed(), e.listA, e.listB,
                                        op == FX_OP_ATTACH_LOCKED);
                e.listA = e.listB = nullptr;
                break;
            }
            default:
                // Every defined command is the interpreter's own or has its handler.
                KIV_DebugPrint("Fx System got unknown opcode for fx\n%s\nop %d last op %d", fx->fxName,
                               int32_t(op), int32_t(lastOp));
                break;
        }
        lastOp = op;
    }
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

Object* FxCreateLockedObject(FxSystem* system, FxData* fx, const char* templateName,
                             const uint8_t* nameList) {
    if ((fx->flags & FX_HAS_LOCK_PARENT) == 0) {
        KIV_DebugPrint("Fx : Unable to create locked\nobject for fx (code\nnot setup");
        return nullptr;
    }
    if (!Alive(fx->pGameLockParent)) return nullptr;
    Object* object = MakeEffectObject(fx, templateName);
    if (object == nullptr) return nullptr;
    const char* childBone = system->PickName(nameList);
    Object::LockObject(fx->gameLockParent, fx->pGameLockParent, object, childBone, OBJ_INERT,
                       kEffectLockFlags);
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
