/*
 * Ties each button's label to its handler, its field in the shell's button set, its bar, its
 * shortcut and its description. The rows are constant and read in place through a span; commandTip
 * turns one of them into tooltip text.
 */
#include "commands/command_table.h"

#include <QKeySequence>

#include "commands/commands.h"
#include "views/views.h"

namespace hopvane::shell {

namespace {

using slot = shellState::buttonSet;

// Labels may hold characters beyond ASCII, such as the sign in ∞ PING, and need decoding as UTF-8.
// Shortcuts must stay within Latin-1, which is how commandTip reads them.
constexpr commandEntry kCommands[] = {
    {"DOMAIN/IP PARSER", parserHandler, &slot::parser, commandBar::kMainLeft, "Ctrl+1",
     "List the host names and IPv4 addresses found in the text"},
    {"DNS/PTR", dnsPtrHandler, &slot::dnsPtr, commandBar::kMainLeft, "Ctrl+2",
     "Look up every target: the address of a name, the name of an address"},
    {"DNS/PTR to IP", dnsPtrToIPHandler, &slot::dnsPtrToIP, commandBar::kMainLeft, "Ctrl+3",
     "Look up every target and show its address alone"},
    {"∞ PING", pingHandler, &slot::ping, commandBar::kMainLeft, "Ctrl+4",
     "Ping every target about once a second until stopped"},
    {"TRACE", traceHandler, &slot::trace, commandBar::kMainLeft, "Ctrl+5",
     "Trace the route to the first target"},
    {"HOPVANE", hopvaneHandler, &slot::hopvane, commandBar::kMainLeft, "Ctrl+6",
     "Trace the route to the first target, then ping every hop that answered"},
    {"∞ TRACE", traceLoopHandler, &slot::traceLoop, commandBar::kMainLeft, "Ctrl+7",
     "Trace the route to the first target again and again until stopped"},
    {"IP CONFIG", ipConfigHandler, &slot::ipConfig, commandBar::kMainLeft, "Ctrl+8",
     "List this workstation's IPv4 addresses by interface"},
    {"CLEAR", clearHandler, &slot::clear, commandBar::kMainLeft, "Ctrl+9", "Empty the input"},
    {"LICENSE", licenseHandler, &slot::license, commandBar::kMainLeft, "Ctrl+0",
     "Show the licence"},
    {"DARK", darkHandler, &slot::dark, commandBar::kMainRight, "Ctrl+Shift+D",
     "Switch to the dark palette"},
    {"LIGHT", lightHandler, &slot::light, commandBar::kMainRight, "Ctrl+Shift+L",
     "Switch to the light palette"},
    // One bar shows one of them at a time, so they share the key.
    {"BACK", backHandler, &slot::back, commandBar::kResult, "Esc", "Back to the input"},
    {"STOP/BACK", stopBackHandler, &slot::stopBack, commandBar::kResult, "Esc",
     "Stop the command and go back to the input"},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run, and its length follows
// the rows.
std::span<const commandEntry> commandTable() { return kCommands; }

QString commandTip(const commandEntry& command) {
  // Both markers are filled in one pass, so a percent sign inside the purpose is not taken for a
  // marker. The CLEAR row gives "Empty the input (Ctrl+9)" where the platform spells the key that
  // way.
  return QStringLiteral("%1 (%2)").arg(
      QString::fromUtf8(command.purpose),
      QKeySequence(QString::fromLatin1(command.shortcut)).toString(QKeySequence::NativeText));
}

}  // namespace hopvane::shell
