// The handlers of the toolbar commands that read the input, and of the palettes.
#pragma once

namespace hopvane::shell {

struct shellState;

void parserHandler(shellState& s);      // "DOMAIN/IP PARSER"
void dnsPtrHandler(shellState& s);      // "DNS/PTR"
void dnsPtrToIPHandler(shellState& s);  // "DNS/PTR to IP"
void ipConfigHandler(shellState& s);    // "IP CONFIG"
void pingHandler(shellState& s);        // "∞ PING"
void traceHandler(shellState& s);       // "TRACE"
void traceLoopHandler(shellState& s);   // "∞ TRACE"
void hopvaneHandler(shellState& s);     // "HOPVANE"
void darkHandler(shellState& s);        // "DARK"
void lightHandler(shellState& s);       // "LIGHT"

}  // namespace hopvane::shell
