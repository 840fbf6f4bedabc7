/*
 * Tells whether a bearer's port is open by asking its serial port or, for the Internet, its
 * socket.
 */
#include "bearers/bearersenders.h"

#include "link/linkrecord.h"

namespace tarvik {

bool BearerSenders::portOpen(std::int32_t b) {
    switch (b) {
        case bearer::Sat:
            return ports_.serComm1.CommIsOpen();
        case bearer::Internet:
            return internet_.socket().state() == 1;
        case bearer::RF:
            return ports_.serComm3.CommIsOpen();
        case bearer::GS:
            return ports_.serComm4.CommIsOpen();
        case bearer::Iridium:
            return ports_.serComm5.CommIsOpen();
        // A number without a case counts as closed, not as an error.
        default:
            return false;
    }
}

}  // namespace tarvik
