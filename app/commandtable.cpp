/*
 * Ties each button's label to its handler, its field in the shell's button set and its bar, as
 * constant rows read through a span.
 */
#include "commandtable.h"

#include "commands.h"
#include "views.h"

namespace hopvane::shell {

namespace {

using B = shellState::Buttons;

// The third column is a pointer to member: it names a field without needing a shellState, and is
// applied to a particular button set later, so the rows can be compile-time constants.
constexpr commandEntry kCommands[] = {
    {"DOMAIN/IP PARSER", parserHandler, &B::parser, commandBar::mainLeft},
    {"DNS/PTR", dnsPtrHandler, &B::dnsPtr, commandBar::mainLeft},
    {"DNS/PTR to IP", dnsPtrToIPHandler, &B::dnsPtrToIP, commandBar::mainLeft},
    {"∞ PING", pingHandler, &B::ping, commandBar::mainLeft},
    {"TRACE", traceHandler, &B::trace, commandBar::mainLeft},
    {"HOPVANE", hopvaneHandler, &B::hopvane, commandBar::mainLeft},
    {"∞ TRACE", traceLoopHandler, &B::traceLoop, commandBar::mainLeft},
    {"IP CONFIG", ipConfigHandler, &B::ipConfig, commandBar::mainLeft},
    {"CLEAR", clearHandler, &B::clear, commandBar::mainLeft},
    {"LICENSE", licenseHandler, &B::license, commandBar::mainLeft},
    {"DARK", darkHandler, &B::dark, commandBar::mainRight},
    {"LIGHT", lightHandler, &B::light, commandBar::mainRight},
    {"BACK", backHandler, &B::back, commandBar::result},
    {"STOP/BACK", stopBackHandler, &B::stopBack, commandBar::result},
};

}  // namespace

// The span points at static storage and never dangles.
std::span<const commandEntry> commandTable() { return kCommands; }

}  // namespace hopvane::shell
