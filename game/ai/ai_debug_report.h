// The AI characters on the debug channel: once a second of game time every
// live AI character says where it stands, how healthy it is and in which
// behaviour state, "ai <number> at <x> <y> <z> health <h> state <n>", by its
// own debug number (the same number as its "ai <number> state <n>" lines),
// then, after a villager's "ai <number> chair at ..." line, which way it
// faces, "ai <number> faces <degrees>" (its forward direction about z, from
// +x).
#pragma once

// Called once per game frame with the frame's time; reports when a second
// has gathered. Does nothing without a debug channel.
void AIDebugReport_Frame(float dt);
