// The numbers of the texts Preflight takes from the setup library.
#pragma once
#include <cstdint>

enum PreflightText : uint32_t {
    kTextTitle = 0xA001,              // window title and application name
    kTextClose = 0xA002,              // caption of the close button
    kTextInstallFormat = 0x8064,      // install button, %s: the DirectX version
    kTextDiagnostics = 0x1018,        // diagnostics button
    kTextFailedFormat = 0xA019,       // summary with failures: %d failures of %d rows
    kTextFailedAdvice = 0xA01C,       // line after the failure summary
    kTextPassedFormat = 0xA01A,       // summary without failures, %s: kTextPassed
    kTextPassed = 0xFF00,             //
    kTextNoDiagnostics = 0xA030,      // the diagnostics program cannot start
    kTextWebDemo = 0xFFFF,            // followed by the DirectX web address
    kTextAskInstall = 0x5006,         // install DirectX? (Yes/No)
    kTextSetupCaption = 0x7800,       // caption of the restart and missing-source boxes
    kTextAskRestart = 0x7882,         // restart now? (Yes/No)
    kTextNoSource = 0xD047,           // no DirectX source folder found
    kTextNoSourcePath = 0xD048,       // the installed product records no source folder
    kTextColumnName = 0xA003,         // list column headings
    kTextColumnRequired = 0xA00E,     //
    kTextColumnFound = 0xA013,        //
    kTextColumnResult = 0xA014,       //
    kTextPass = 0xA01E,               // results
    kTextFail = 0xA01F,               //
    kTextNameOs = 0xA005,             // display names of the checks
    kTextNameCpu = 0xA006,            //
    kTextNameMemory = 0xA004,         //
    kTextNameDisk = 0xA008,           //
    kTextNameDirectX = 0xA020,        //
    kTextNameHardware = 0xA031,       //
    kTextUnit = 0x8053,               // unit after memory and disk sizes
    kTextWin32s = 0xA022,             // operating systems
    kTextWinNt4 = 0xA023,             //
    kTextOsUnknown = 0xA024,          //
    kTextWin98Se = 0xA040,            //
    kTextWin98 = 0xA012,              //
    kTextNoHardware = 0xA032,         // hardware check failed
    kTextDevice = 0xA033,             // hardware rows: a device
    kTextPrimaryDisplay = 0xA034,     // name shown for the primary display device
    kTextTnL = 0xA035,                // hardware rows: its transform-and-lighting flag
    kTextYes = 0xA036,                //
    kTextNo = 0xA037,                 //
};

// The setup library's text of a number ("" without a setup object); any thread.
const char* GetString(uint32_t id);
