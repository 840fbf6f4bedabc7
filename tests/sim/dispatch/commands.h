#pragma once

// Line commands of the control channel (one command per line, words separated by blanks):
//   text TEXT...                 plain text message [0x40] TEXT (the rest of the line, as typed)
//   text-from SENDER TEXT...     tagged text message [0x60] tag 13 = SENDER (one word), tag 14 = TEXT
//   poll                         [2]
//   settings HEX                 [32] + the 51-byte settings block
//   settings-request             [33]
//   server-ip A.B.C.D [E.F.G.H]  [36] + address (+ address for the Globalstar path)
//   server-ip-request            [37]
//   raw TYPE [HEX]               any message: TYPE (decimal or 0xNN) then the body bytes
//   once SEQ TYPE [HEX]          one untracked single-frame message on SEQ, sent once, never retransmitted
//   frameset HEX                 one framed datagram carrying this frame set as it stands
//   datagram HEX                 one datagram of exactly these bytes
//   unframed fe|fc HEX           unframed datagram: kind byte, our device ID, HEX
//   silent on|off                stop answering / answer again
//   drop in|out|acks N           drop the next N incoming datagrams / outgoing datagrams / ack bytes
//   file-loss PERCENT [SEED]     drop that share of the unit's file data frames (seeded choice)
//   file-restart                 ask the unit to start its running file transfer again (reply code 4)
//   status                       one "status" record
//   quit                         end the program
// Every command is answered by one "command" record: {"ok":true,...} or {"ok":false,"error":...}.

#include <cstdint>
#include <string_view>

#include "dispatch/dispatchserver.h"
#include "dispatch/record.h"

namespace dispatchsim {

struct CommandOutcome {
    Record record{"command"};
    bool quit = false;
};

CommandOutcome runCommand(DispatchServer& server, std::string_view line, std::int64_t nowMs);

}  // namespace dispatchsim
