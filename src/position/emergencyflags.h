#pragma once

namespace tarvik {

// What the reporting pass reads of the emergency state. The emergency trigger implements it; the pass asks
// once a second and never changes it.
class EmergencyFlags {
public:
    virtual ~EmergencyFlags() = default;

    // The driver's emergency is on: raised (at once or after its countdown) and not yet switched off.
    virtual bool emgActive() const = 0;
};

}  // namespace tarvik
