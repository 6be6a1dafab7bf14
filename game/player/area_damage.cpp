#include "game/player/area_damage.h"

void ApplyAreaDamage(const AreaDamage*, Object*, const float*, Object*, float, Object*, uint32_t, void*) {}
