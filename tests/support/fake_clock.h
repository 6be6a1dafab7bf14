// A deterministic performance counter for the frame clock: tests set the
// time and the clock reads it. Installed for the lifetime of the object.
#pragma once
#include <cstdint>

class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    void SetSeconds(double seconds);
    void Advance(double seconds);
    double Seconds() const;
};
