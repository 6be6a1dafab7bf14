/*
 * Reads five text slots and five objective slots from an object's properties, then compares each
 * incoming trigger tag with them. Init must run after the level's texts are loaded, because it
 * keeps the text pointers that OnTrigger later passes to the game. The two kinds of slot are
 * independent and meet only through a shared tag.
 */
#include "game/ui/ui_ear.h"

#include <cstdio>

#include "game/levelobjects/music_manager.h"
#include "game/objects/object_system.h"
#include "game/ui/text_database.h"
#include "game/world/game.h"

namespace {
constexpr uint32_t kTextFlags = 0x3;
constexpr uint32_t kObjectiveTextFlags = 0x13;
constexpr int kVictoryVariant = 1;
}  // namespace

void UIEarObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    // The pointers belong to the database and last as long as its texts. Slots whose lookup fails
    // all point to its one shared buffer, so they show the latest failure.
    TextDatabase* texts = g_game != nullptr ? g_game->m_textDatabase : nullptr;
    for (int i = 0; i < kSlots; ++i) {
        char key[40];
        // Property names count from 01, so slot 0 reads "text_trigger_receive_01".
        std::snprintf(key, sizeof(key), "text_trigger_receive_%02d", i + 1);
        GetTagProperty(0, key, &m_textTriggers[i], this, table, instanceValues);
        std::snprintf(key, sizeof(key), "text_display_%02d", i + 1);
        GetStringProperty("", key, m_textKeys[i], this, table, instanceValues);
        // A slot without a key has no text: only the keys given are looked up.
        m_texts[i] = texts != nullptr && m_textKeys[i][0] != 0 ? texts->Lookup(m_textKeys[i], false) : nullptr;
        std::snprintf(key, sizeof(key), "objective_trigger_receive_%02d", i + 1);
        GetTagProperty(0, key, &m_objectiveTriggers[i], this, table, instanceValues);
        std::snprintf(key, sizeof(key), "objective_tag_%02d", i + 1);
        GetTagProperty(0, key, &m_objectiveTags[i], this, table, instanceValues);
    }
    GetFloatProperty(5.0f, "text_display_time", &m_displayTime, this, table, instanceValues);
    // A logic object: no body, not drawn.
    DropBody();
    SetVisible(false);
}

bool UIEarObject::OnTrigger(Object*, uint32_t tag) {
    Game* game = g_game;
    // Unset slots hold 0, so a tag of 0 would match every one of them.
    if (tag == 0 || game == nullptr) return false;
    bool objectiveChanged = false;
    // A separate pass before the texts, so a text in slot 0 already sees an objective set by slot
    // 4. If several slots match, the last one stays on the compass.
    for (int i = 0; i < kSlots; ++i) {
        if (m_objectiveTriggers[i] == tag && m_objectiveTags[i] != 0) {
            game->m_missionInfo.compassObjectiveTag = m_objectiveTags[i];
            objectiveChanged = true;
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        if (m_textTriggers[i] != tag) continue;
        if (objectiveChanged && game->m_music != nullptr) game->m_music->SetVictory(kVictoryVariant);
        game->ShowMissionText(m_texts[i], objectiveChanged ? kObjectiveTextFlags : kTextFlags);
    }
    return false;
}
