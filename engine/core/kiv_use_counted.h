// Use-counted process-wide services.
#pragma once

// One process-wide T behind a global pointer: made on first Acquire (through
// the engine's operator new, tag "new"), one user more per Acquire, one fewer
// per Release, destroyed at zero users. T keeps the count in its own
// m_useCount field, where its data layout puts it. Releasing anything but the
// live instance (null included) does nothing.
template <class T>
class KIV_UseCounted {
  public:
    static T* Acquire() {
        if (s_instance == nullptr) s_instance = new T();
        ++s_instance->m_useCount;
        return s_instance;
    }
    static void Release(T* object) {
        if (object == nullptr || object != s_instance || --object->m_useCount > 0) return;
        s_instance = nullptr;
        delete object;
    }

  private:
    static inline T* s_instance = nullptr;
};
