// LevelProps: reads a level object's properties during its Init, instance
// first, then template (the Object readers), with the key, default and
// output in the order the property tables list them.
//
// Every reader answers what the Object readers answer: 1 when the instance
// held the key, -1 when only the template did, 0 when the default was kept.
#pragma once
#include <cstdint>
#include <vector>

#include "game/objects/object.h"

class KIV_Audio;
class KIV_List;
struct KIV_HashTable;

// The running game's audio, or null.
KIV_Audio* LevelAudio();
// The object system's list of the index, or null.
KIV_List* LevelList(int index);
// Every object of the list, which is left empty (null gives none): callers
// walk the objects after the list let them go, so that an object released
// on the way is never walked again.
std::vector<Object*> TakeObjects(KIV_List* list);

class LevelProps {
  public:
    LevelProps(const Object* object, const void* propertyTable, const void* const* values)
        : m_object(object), m_table(static_cast<const KIV_HashTable*>(propertyTable)), m_values(values) {}

    int Tag(const char* key, uint32_t defaultValue, uint32_t* out) const {
        return Object::GetTagProperty(defaultValue, key, out, m_object, m_table, m_values);
    }
    int Int(const char* key, int32_t defaultValue, int32_t* out) const {
        return Object::GetIntProperty(defaultValue, key, out, m_object, m_table, m_values);
    }
    int Float(const char* key, float defaultValue, float* out) const {
        return Object::GetFloatProperty(defaultValue, key, out, m_object, m_table, m_values);
    }
    int Bool(const char* key, bool defaultValue, bool* out) const {
        return Object::GetBoolProperty(defaultValue, key, out, m_object, m_table, m_values);
    }
    // out: 32 bytes.
    int String(const char* key, const char* defaultValue, char* out) const {
        return Object::GetStringProperty(defaultValue, key, out, m_object, m_table, m_values);
    }
    // A bool into a byte.
    int Byte(const char* key, bool defaultValue, uint8_t* out) const {
        bool value = false;
        int found = Bool(key, defaultValue, &value);
        *out = value ? 1 : 0;
        return found;
    }

  private:
    const Object* m_object;
    const KIV_HashTable* m_table;
    const void* const* m_values;
};
