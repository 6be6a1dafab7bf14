// Check items and their registry.
//
// Each requirement is a check item: it measures the machine, writes the
// required and the found value as text, and answers pass or fail. The items
// are static objects that register themselves by name when the program
// starts; the first registration also fixes where "Setup.ini" is read: the
// folder current at start-up.
#pragma once
#include "preflight/Source/clt_string.h"

class SystemCheck {
  public:
    virtual ~SystemCheck() = default;
    // Measures; fills required and found; answers pass. The base passes.
    virtual bool Check(CltString& required, CltString& found, int argument);
};

// Enters item under name (creating the registry the first time).
void RegisterCheck(const char* name, SystemCheck* item);
// The item registered under name; null when none is.
SystemCheck* FindCheck(const char* name);

// The path of "Setup.ini" fixed at the first registration.
const char* SetupIniPath();
// Tests: reads "Setup.ini" from path instead.
void SetSetupIniPath(const char* path);

// Why a "Setup.ini" that is there cannot be read as one ("it is a folder",
// "it is empty", "it is not text", ...); null when it reads, or is missing
// (a missing file is no fault: every requirement is 0). Either way every
// key it cannot give reads as its default.
const char* SetupIniProblem();

// "Setup.ini" values by the private-profile rules.
int SetupInt(const char* section, const char* key, int defaultValue = 0);
CltString SetupText(const char* section, const char* key, const char* defaultValue);

// The operating system is Windows 95 (the 9x platform, version 4.0).
bool IsWindows95();
