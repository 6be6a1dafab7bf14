#include "game/ai/ai_interest.h"

Object* RaiseAIInterest(Object*, float, float, Object*, const float*) {
    return nullptr;
}
