/*
 * Gives level objects null-tolerant access to the running game's audio and object lists, and
 * empties a list into a vector.
 */
#include "game/levelobjects/level_object_props.h"

#include "engine/containers/kiv_list.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"

KIV_Audio* LevelAudio() {
    Game* game = g_game;
    return game != nullptr ? game->GetAudio() : nullptr;
}

KIV_List* LevelList(int index) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(index) : nullptr;
}

std::vector<Object*> TakeObjects(KIV_List* list) {
    std::vector<Object*> objects;
    if (list == nullptr) return objects;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        objects.push_back(static_cast<Object*>(value));
    // Emptied only after the walk, which still reads the list. The returned pointers carry no
    // added references.
    list->RemoveAll();
    return objects;
}
