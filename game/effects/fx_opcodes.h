// The configuring commands of effect scripts: every defined opcode except
// the interpreter's own flow (end, create, push, pop, attach, pause, wait,
// name lists), which FxData::Execute runs itself.
//
// Each command gets exactly its operands (its ranges drawn in operand
// order before it runs), then looks for its target: the object on top of the push
// stack for most, the current object for a few, none for the camera, time
// and child-effect commands. A missing target, an index out of range or a
// name that is not there gives a warning with the effect's name and changes
// nothing.
//
// Groups: life, fades and scale (8-14); motion (16, 17, 26, 28, 30, 49, 50,
// 60-62, 100, 117, 121, 22); on hit and on death (29, 51-53, 118); emitters
// (23-25, 42, 48, 54); particle emitters (31, 39-41, 45, 102) and their set-up
// (32-38, 43, 44, 70-73); texture animation and UV (99, 101, 64-69); lights
// and fog (74, 88-90, 103-105, 107-109); sound, force feedback, shake, camera
// and time (56-59, 63, 114-116); post effects (91-97, 112, 113, 119);
// streamers (77-87); render state (46, 75, 76, 98, 106, 110, 111); child
// effects and the log (20, 27, 120).
#pragma once
#include <cstdint>

struct FxExecution;
struct FxOperand;

// Runs a configuring command with its operands as decoded (ranges already
// drawn); any other value does nothing.
void FxExecuteCommand(FxExecution& e, uint32_t op, const FxOperand* operands);
// What FxExecuteCommand runs for a configuring command, found once when the
// command is decoded; null for the interpreter's own commands and undefined values.
using FxCommandHandler = void (*)(FxExecution& e, uint32_t op, const FxOperand* operands);
FxCommandHandler FxCommandHandlerFor(uint32_t op);

// A ramp of n values as the four control points a streamer takes: one value
// four times, two values and the thirds between them, four values as they
// are; any other count gives 1.0 four times.
void FxRampPoints(uint32_t count, const uint8_t* values, float* out);
