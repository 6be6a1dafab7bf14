// Hit damage: the damage record of a projectile that struck one object.
#pragma once

class Object;
class Projectile;
struct DamageRecord;

// Completes the record (which already holds the point, the struck body, the
// push and the impact force) and delivers it to the target: the
// projectile's damage plus its blast amount, or the head or torso multiple
// of its damage when the struck body is the head or neck, chest or belly and
// a multiplier is not 1; the projectile's damage kind, the projectile as the
// source and its originator. A hit of the player's shot on a character
// other than the two teammates counts as a shot that hit, a head shot as a
// head shot.
void ApplyHitDamage(Object* target, Projectile* projectile, DamageRecord* record);
