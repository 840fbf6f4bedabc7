#pragma once

namespace tarvik {

// How far the PPP negotiation of the Globalstar link has come, as the status list shows it while the link
// is being set up (gsLink.state 20). The Globalstar bearer's PPP layer sets the flags as the negotiation
// goes on and clears them all when the link is reset (its port opener and a new call); until that bearer
// exists they stay false. The application object owns the one instance.
struct PppFlags {
    bool lcpLocalAcked = false;   // our LCP Configure-Request was acknowledged
    bool lcpPeerAcked = false;    // we acknowledged the peer's LCP Configure-Request
    bool papRequired = false;     // the peer asks for PAP
    bool papDone = false;         // PAP is complete
    bool chapRequired = false;    // the peer asks for CHAP with MD5
    bool chapDone = false;        // CHAP is complete
    bool ipcpPeerAcked = false;   // we acknowledged the peer's IPCP Configure-Request
    bool ipcpLocalAcked = false;  // our IPCP Configure-Request was acknowledged

    void reset() { *this = PppFlags{}; }
};

}  // namespace tarvik
