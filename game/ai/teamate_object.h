// TeamateObject: the two teammates who follow the player ("molmer" and
// "q111"), as the player reaches them.
//
// So far the operations the player calls exist with the least behaviour: a
// teammate is available while it is alive, and joining, commands and
// defending change nothing; the teammates' behaviour comes with the
// teammates. The factory does not make them yet.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// Teammate commands queued by the player.
enum : int32_t {
    TEAMMATE_COMMAND_SEND = 18,
    TEAMMATE_COMMAND_RETURN = 19,
};

class TeamateObject : public GenericAIObject {
  public:
    // Whether the teammate can join the player.
    virtual bool IsAvailable() { return IsAlive() && !IsDead(); }
    // Follows the player from now on.
    virtual void JoinPlayer(Object* player) { (void)player; }
    virtual void QueueCommand(int32_t command) { (void)command; }
    // Turns on whoever hurt the player (null: nobody in particular).
    virtual void DefendPlayer(Object* attacker) { (void)attacker; }
};
