#include "commands/command_table.h"

#include "commands/commands.h"
#include "views/views.h"

namespace hopvane::shell {

namespace {

using slot = shellState::buttonSet;

constexpr commandEntry kCommands[] = {
    {"DOMAIN/IP PARSER", parserHandler, &slot::parser, commandBar::kMainLeft},
    {"DNS/PTR", dnsPtrHandler, &slot::dnsPtr, commandBar::kMainLeft},
    {"DNS/PTR to IP", dnsPtrToIPHandler, &slot::dnsPtrToIP, commandBar::kMainLeft},
    {"∞ PING", pingHandler, &slot::ping, commandBar::kMainLeft},
    {"TRACE", traceHandler, &slot::trace, commandBar::kMainLeft},
    {"HOPVANE", hopvaneHandler, &slot::hopvane, commandBar::kMainLeft},
    {"∞ TRACE", traceLoopHandler, &slot::traceLoop, commandBar::kMainLeft},
    {"IP CONFIG", ipConfigHandler, &slot::ipConfig, commandBar::kMainLeft},
    {"CLEAR", clearHandler, &slot::clear, commandBar::kMainLeft},
    {"LICENSE", licenseHandler, &slot::license, commandBar::kMainLeft},
    {"DARK", darkHandler, &slot::dark, commandBar::kMainRight},
    {"LIGHT", lightHandler, &slot::light, commandBar::kMainRight},
    {"BACK", backHandler, &slot::back, commandBar::kResult},
    {"STOP/BACK", stopBackHandler, &slot::stopBack, commandBar::kResult},
};

}  // namespace

std::span<const commandEntry> commandTable() { return kCommands; }

}  // namespace hopvane::shell
