#pragma once

#include <utility>
#include <vector>

#include "bearers/bearermodule.h"
#include "bearers/modemsupervision.h"
#include "link/link.h"

namespace tarvik {

// The registered bearers: `add` hands a bearer's link side to the link (which keeps a link record for a
// bearer numbered beyond the five) and its modem machine to the supervision tick; start-up (its settings
// section and its opener), the status list (its row), the "Resend Now" command and the Options OK loop over
// `modules()`. The application registers every bearer in one list, one line each.
class BearerRegistry {
public:
    BearerRegistry(Link& link, ModemSupervision& modems) : link_(link), modems_(modems) {}
    BearerRegistry(const BearerRegistry&) = delete;
    BearerRegistry& operator=(const BearerRegistry&) = delete;

    void add(BearerModule module) {
        if (module.bearer) link_.addBearer(*module.bearer);
        if (module.machine) modems_.addMachine(*module.machine);
        if (module.status) module.status->link = link_.linkRecord(module.number);
        modules_.push_back(std::move(module));
    }

    const std::vector<BearerModule>& modules() const { return modules_; }

private:
    Link& link_;
    ModemSupervision& modems_;
    std::vector<BearerModule> modules_;
};

}  // namespace tarvik
