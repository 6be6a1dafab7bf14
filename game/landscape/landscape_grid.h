// LandscapeGrid: the landscape's grid of objects by cell.
//
// So far it bins nothing: the per-frame re-binning and the region scans
// come with the landscape object grid.
#pragma once

class Object;

class LandscapeGrid {
  public:
    LandscapeGrid();
    ~LandscapeGrid();

    // Per frame, after the object manager: re-bins the objects that moved.
    void Update();
    // Forgets every binned object (level unload).
    void Reset();
    // Takes the object off the re-bin list and out of its cells (an object
    // that leaves play). Nothing is binned yet, so nothing is to be done.
    void RemoveObject(Object* object);
};
