// File operations the save container needs beyond the engine's file layer:
// making a finished temporary file durable and putting it in place of the
// old file in one step, so that a crash at any moment leaves either the old
// file or the new one, never a mix.
#pragma once

struct FS_File;

// Opens an existing file for reading at exactly this path (the layer's
// FS_OpenRead tries both base folders first, which could find a file of the
// same name outside the save folder).
bool FS_OpenReadExact(const char* path, FS_File* file);

// Makes room for a temporary file of ours at path: a regular file there is
// left for the writer to replace; anything else (a folder left empty, a
// link, a FIFO) is removed, without following links. False when something
// stays in the way (a folder with content, no right to remove it); that is
// reported once per path on the debug output.
bool FS_ClearWayForTemporary(const char* path);

// Flushes tempPath to the disk, renames it over finalPath (replacing any old
// file at once) and flushes the folder entry. Both paths use the file
// layer's spelling ('\' or '/', any letter case). False when a step fails;
// the temporary file is then left for the caller to delete.
bool FS_ReplaceFileDurably(const char* tempPath, const char* finalPath);

// The file system's busy mark: set while a save file is open, a save-slot
// page lists the slots or a movie plays. Each user marks and unmarks it on
// its own, so it is a count: the mark holds while any user still holds it.
void FS_MarkBusy(bool on);
bool FS_IsBusy();
int FS_BusyCount();
