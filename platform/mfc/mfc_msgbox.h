// Message boxes, shaped after MessageBox and AfxMessageBox.
//
// With a display the box is a modal GTK message dialog. Tests install a
// script that answers instead, and no window is shown. Without a display and
// without a script the text goes to the debug output and the box answers as
// if it had been cancelled (No, Cancel, or OK for a box with OK alone).
#pragma once
#include <cstdint>
#include <functional>

constexpr uint32_t MFC_MB_OK = 0x0;
constexpr uint32_t MFC_MB_OKCANCEL = 0x1;
constexpr uint32_t MFC_MB_YESNO = 0x4;
constexpr uint32_t MFC_MB_RETRYCANCEL = 0x5;
constexpr uint32_t MFC_MB_TYPEMASK = 0xF;
constexpr uint32_t MFC_MB_ICONERROR = 0x10;
constexpr uint32_t MFC_MB_ICONQUESTION = 0x20;
constexpr uint32_t MFC_MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MFC_MB_ICONINFORMATION = 0x40;
constexpr uint32_t MFC_MB_ICONMASK = 0xF0;

constexpr int MFC_IDOK = 1;
constexpr int MFC_IDCANCEL = 2;
constexpr int MFC_IDRETRY = 4;
constexpr int MFC_IDYES = 6;
constexpr int MFC_IDNO = 7;

// Shows text with caption and the buttons and icon of type; answers the button chosen.
int Mfc_MessageBox(const char* text, const char* caption, uint32_t type);
// The same with the application's name as caption.
int Mfc_AfxMessageBox(const char* text, uint32_t type = MFC_MB_OK);

// Tests: answers every message box with script(text, caption, type) until
// cleared with an empty function.
using Mfc_MessageBoxScript = std::function<int(const char* text, const char* caption, uint32_t type)>;
void Mfc_SetMessageBoxScript(Mfc_MessageBoxScript script);
