// Only the socket door (internal/hopvane/wire/icmp_socket.cpp) may open raw
// sockets or change the process's capabilities: the program holds
// CAP_NET_RAW as a permitted file capability, and a raw socket or a raised
// capability anywhere else would escape the door's narrow window. Reads the
// engine's and the shell's sources; HOPVANE_SOURCE_DIR comes from CMake.
//
// What counts, in code (comments and literals left out):
// - a raw socket: SOCK_RAW or SOCK_PACKET, or the packet family AF_PACKET /
//   PF_PACKET, anywhere but in a socket() call of AF_NETLINK (a kernel
//   channel, no packets of the network) and in a getaddrinfo hint
//   (`ai_socktype = SOCK_RAW`, which opens nothing);
// - a change of capabilities or of user: capset, libcap's setters, prctl's
//   capability options, the set*uid calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The door: the one file allowed all of it.
constexpr std::string_view kDoor = "internal/hopvane/wire/icmp_socket.cpp";

// `source` with comments, string and character literals blanked out (line
// breaks kept), so that neither a comment nor a message names a call.
std::string CodeOnly(std::string_view source) {
  std::string code(source);
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < code.size(); ++i)
      if (code[i] != '\n') code[i] = ' ';
  };
  const auto wordChar = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  std::size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    const char next = i + 1 < source.size() ? source[i + 1] : '\0';
    if (c == '/' && next == '/') {
      const std::size_t end = source.find('\n', i);
      blank(i, end);
      i = end == std::string_view::npos ? source.size() : end;
    } else if (c == '/' && next == '*') {
      const std::size_t end = source.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? source.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (c == 'R' && next == '"' &&
               (i == 0 || !wordChar(source[i - 1]) || source[i - 1] == '8' ||
                source[i - 1] == 'u' || source[i - 1] == 'U' || source[i - 1] == 'L')) {
      const std::size_t open = source.find('(', i + 2);
      if (open == std::string_view::npos) break;
      std::string close = ")";
      close.append(source.substr(i + 2, open - i - 2)).push_back('"');
      const std::size_t end = source.find(close, open);
      const std::size_t stop = end == std::string_view::npos ? source.size() : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (c == '"' || (c == '\'' && (i == 0 || !wordChar(source[i - 1])))) {
      // A quote after a word character is a digit separator (1'000) or a
      // prefix (u8'x'); neither hides a call.
      std::size_t j = i + 1;
      while (j < source.size() && source[j] != c && source[j] != '\n')
        j += source[j] == '\\' ? 2 : 1;
      blank(i, j + 1);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return code;
}

struct Finding {
  int line = 0;
  std::string what;
  bool operator==(const Finding&) const = default;
};

int LineAt(const std::string& code, std::size_t offset) {
  const auto end = code.begin() + static_cast<std::ptrdiff_t>(offset);
  return 1 + static_cast<int>(std::count(code.begin(), end, '\n'));
}

struct Match {
  std::size_t at = 0;   // where the whole match begins
  std::size_t end = 0;  // and ends
  std::string word;     // the first group
};

std::vector<Match> MatchesOf(const std::string& code, const std::regex& pattern) {
  std::vector<Match> matches;
  for (auto m = std::sregex_iterator(code.begin(), code.end(), pattern);
       m != std::sregex_iterator(); ++m) {
    const auto at = static_cast<std::size_t>(m->position(0));
    matches.push_back({at, at + static_cast<std::size_t>(m->length(0)), (*m)[1].str()});
  }
  return matches;
}

// Where `source` opens a raw socket or changes capabilities.
std::vector<Finding> Findings(std::string_view source) {
  static const std::regex netlinkCall(R"(\bsocket\s*\(\s*(?:::\s*)?(AF_NETLINK|PF_NETLINK)\b)");
  static const std::regex hint(R"((?:\.|->)\s*ai_socktype\s*=\s*(SOCK_RAW)\b)");
  static const std::regex raw(R"(\b(SOCK_RAW|SOCK_PACKET|AF_PACKET|PF_PACKET)\b)");
  static const std::regex capability(
      R"(\b(capset|SYS_capset|__NR_capset|cap_set_\w+|cap_iab_set_proc|cap_setuid|cap_setgroups|)"
      R"(cap_drop_bound|cap_reset_ambient|cap_prctlw?|PR_CAP_AMBIENT\w*|PR_CAPBSET_DROP|)"
      R"(PR_SET_KEEPCAPS|PR_SET_SECUREBITS|setuid|seteuid|setreuid|setresuid|setfsuid)\b)");
  const std::string code = CodeOnly(source);

  // The argument lists of socket() calls on AF_NETLINK, parentheses included.
  std::vector<std::pair<std::size_t, std::size_t>> netlink;
  for (const Match& call : MatchesOf(code, netlinkCall)) {
    const std::size_t open = code.find('(', call.at);
    std::size_t close = open;
    for (int depth = 0; close < code.size(); ++close) {
      if (code[close] == '(') ++depth;
      if (code[close] == ')' && --depth == 0) break;
    }
    netlink.emplace_back(open, close);
  }
  std::set<std::size_t> hinted;  // where a hint's SOCK_RAW ends
  for (const Match& m : MatchesOf(code, hint)) hinted.insert(m.end);

  std::vector<Finding> found;
  for (const Match& m : MatchesOf(code, raw)) {
    const bool packetFamily = m.word == "AF_PACKET" || m.word == "PF_PACKET";
    bool allowed = hinted.contains(m.end);
    for (const auto& [open, close] : netlink)
      allowed = allowed || (!packetFamily && m.at > open && m.at < close);
    if (!allowed) found.push_back({LineAt(code, m.at), "raw socket: " + m.word});
  }
  for (const Match& m : MatchesOf(code, capability))
    found.push_back({LineAt(code, m.at), "capabilities: " + m.word});
  std::stable_sort(found.begin(), found.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return found;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ForgedCase {
  const char* name;
  const char* source;
  bool flagged;
};

const ForgedCase kForged[] = {
    {"raw ICMP socket", "int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);", true},
    {"raw ICMPv6 socket, flags, qualified",
     "int fd = ::socket(AF_INET6,\n    SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);", true},
    {"raw socket of a variable family", "fd = socket(family, SOCK_RAW, 0);", true},
    {"raw type through a constant",
     "constexpr int kType = SOCK_RAW;\nfd = socket(AF_INET, kType, 1);", true},
    {"raw type through a macro", "#define RAW_TYPE SOCK_RAW\n", true},
    {"packet socket", "fd = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));", true},
    {"packet socket on a netlink-looking line",
     "socket(AF_NETLINK, 0, 0); socket(PF_PACKET, SOCK_DGRAM, 0);", true},
    {"raw socket after a netlink one",
     "a = socket(AF_NETLINK, SOCK_RAW, 0); b = socket(AF_INET, SOCK_RAW, 1);", true},
    {"capset by syscall", "syscall(SYS_capset, &header, data);", true},
    {"libcap setters", "cap_set_flag(caps, CAP_EFFECTIVE, 1, list, CAP_SET);\ncap_set_proc(caps);",
     true},
    {"ambient capabilities", "prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0);",
     true},
    {"keeping capabilities across a user change", "prctl(PR_SET_KEEPCAPS, 1);\nsetresuid(u, u, u);",
     true},
    {"a call after a string with an escaped quote",
     "log(\"say \\\"hi\\\"\"); socket(AF_INET, SOCK_RAW, 1);", true},
    {"a call after a digit separator", "int n = 1'000; socket(AF_INET, SOCK_RAW, 1);", true},

    {"netlink socket", "fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))", false},
    {"getaddrinfo hint", "hints.ai_socktype = SOCK_RAW;  // one entry per address", false},
    {"datagram ICMP socket", "fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);", false},
    {"line comment", "// never socket(AF_INET, SOCK_RAW, ...) here; capset is the door's", false},
    {"block comment", "/* SOCK_RAW\n   cap_set_proc() */ int x = 0;", false},
    {"string", "error = \"socket(AF_INET, SOCK_RAW) needs CAP_NET_RAW; see setuid\";", false},
    {"raw string", "auto text = R\"x(SOCK_RAW \"capset\")x\";", false},
    {"capability read", "syscall(SYS_capget, &header, data);\nprctl(PR_SET_PDEATHSIG, SIGKILL);",
     false},
    {"names that merely contain the words",
     "int setuidHelper = 0; bool SOCK_RAWISH = false; mysocket(1);", false},
};

TEST(SocketDoor, ForgedSourcesAreJudgedRight) {
  for (const ForgedCase& c : kForged)
    EXPECT_EQ(!Findings(c.source).empty(), c.flagged) << c.name << ":\n" << c.source;
}

TEST(SocketDoor, FindingsNameTheLine) {
  const std::vector<Finding> found =
      Findings("// socket(AF_INET, SOCK_RAW, 1)\n\nint fd =\n  socket(AF_INET, SOCK_RAW, 1);");
  EXPECT_EQ(found, (std::vector<Finding>{{4, "raw socket: SOCK_RAW"}}));
}

// The door does all of it (the scan recognises the real calls), and no other
// file of the engine or the shell does any of it.
TEST(SocketDoor, OnlyTheDoorOpensRawSocketsOrChangesCapabilities) {
  const fs::path root = HOPVANE_SOURCE_DIR;
  const std::set<std::string> kinds = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc"};
  int files = 0;
  std::vector<Finding> door;
  for (const char* dir : {"internal", "app"}) {
    ASSERT_TRUE(fs::is_directory(root / dir)) << root / dir;
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      if (!entry.is_regular_file() || !kinds.contains(entry.path().extension().string())) continue;
      ++files;
      const std::string relative = entry.path().lexically_relative(root).generic_string();
      const std::vector<Finding> found = Findings(Read(entry.path()));
      if (relative == kDoor) {
        door = found;
        continue;
      }
      for (const Finding& f : found) ADD_FAILURE() << relative << ":" << f.line << ": " << f.what;
    }
  }
  EXPECT_GT(files, 50);
  std::set<std::string> doorKinds;
  for (const Finding& f : door) doorKinds.insert(f.what);
  EXPECT_EQ(doorKinds, (std::set<std::string>{"raw socket: SOCK_RAW", "capabilities: SYS_capset"}));
}

}  // namespace
