// The program is built in floors, and each floor depends only on the floors
// below it: on top main.cpp and the start-up that wires everything, then the
// shell's commands/, views/, core/ and widgets/, then the engine
// (internal/hopvane/), which knows nothing of the shell and nothing of Qt.
// An include that runs up a floor ties a lower floor to what is built on
// it; an include cycle between two of the engine's files makes one of them
// impossible to use, test or fuzz without the other. Inside the engine, its
// wings (one folder each) keep apart what must not know of each other: the
// statistics and the names know nothing of probing or of the wire, and the
// shared value types on top know no wing. Reads the engine's and the shell's
// sources; HOPVANE_SOURCE_DIR comes from CMake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Floor {
  std::string_view folder;  // the files directly in it, none in its subfolders
  std::string_view name;
  bool withSubfolders = false;  // the engine: its wings too
};

// Top to bottom: a file may include its own floor's files and those below.
constexpr Floor kFloors[] = {
    {"app/", "main.cpp and the start-up"},
    {"app/commands/", "commands"},
    {"app/views/", "views"},
    {"app/core/", "core"},
    {"app/widgets/", "widgets"},
    // A build step beside the program, not part of it: nothing of the shell.
    {"app/tools/", "tools"},
    {"internal/hopvane/", "engine", true},
};
constexpr std::size_t kEngine = std::size(kFloors) - 1;
constexpr std::string_view kEngineFolder = kFloors[kEngine].folder;

// The engine's wings, a folder each; the files directly in the engine's
// folder are its top, the value types every wing shares.
constexpr std::string_view kWings[] = {"wire", "probe", "trace", "names", "stats", "system"};
constexpr std::string_view kTop = "";
constexpr std::string_view kAnyWing = "*";

// Includes from one wing to another that must never be: the statistics
// depend on what a probe's result is (probe_result.h on top), not on how
// probes are sent, scheduled or read off the wire; the names are text and
// lookups, nothing of probing; the top, which every wing includes, includes
// no wing.
struct WingBan {
  std::string_view from;
  std::string_view to;
};
constexpr WingBan kWingBans[] = {
    {"stats", "probe"}, {"stats", "wire"}, {"names", "probe"}, {"names", "wire"}, {kTop, kAnyWing},
};

// The engine's public face from before the wings, on top: code outside the
// tree includes these paths, so each stays a header that only includes its
// moved namesake. Nothing in the tree includes them, as they would hide the
// wing an include reaches.
constexpr std::string_view kOldPublicPaths[] = {
    "internal/hopvane/parser.h",   "internal/hopvane/dns.h",  "internal/hopvane/helpers.h",
    "internal/hopvane/ipconfig.h", "internal/hopvane/ping.h", "internal/hopvane/trace.h",
    "internal/hopvane/hopvane.h",
};

bool IsOldPublicPath(std::string_view path) {
  return std::find(std::begin(kOldPublicPaths), std::end(kOldPublicPaths), path) !=
         std::end(kOldPublicPaths);
}

// Where quoted and bracketed includes of the project are looked up, after
// the including file's own folder (the shell's and the engine's include
// directories).
constexpr std::string_view kIncludeRoots[] = {"app/", "internal/"};

std::optional<std::size_t> FloorOf(std::string_view path) {
  for (std::size_t i = 0; i < std::size(kFloors); ++i) {
    const std::string_view folder = kFloors[i].folder;
    if (path.starts_with(folder) &&
        (kFloors[i].withSubfolders ||
         path.substr(folder.size()).find('/') == std::string_view::npos))
      return i;
  }
  return std::nullopt;
}

// The wing of an engine's file: kTop for the files directly in the engine's
// folder, nothing for a file outside the engine or in no wing.
std::optional<std::string> WingOf(std::string_view path) {
  if (!path.starts_with(kEngineFolder)) return std::nullopt;
  const std::string_view rest = path.substr(kEngineFolder.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(kTop);
  const std::string_view wing = rest.substr(0, slash);
  if (rest.find('/', slash + 1) != std::string_view::npos ||
      std::find(std::begin(kWings), std::end(kWings), wing) == std::end(kWings))
    return std::nullopt;
  return std::string(wing);
}

bool IsBanned(std::string_view from, std::string_view to) {
  if (from == to) return false;
  for (const WingBan& ban : kWingBans)
    if (ban.from == from && (ban.to == to || (ban.to == kAnyWing && to != kTop))) return true;
  return false;
}

std::string WingName(std::string_view wing) {
  return wing == kTop ? "the top" : "wing " + std::string(wing);
}

// Qt's headers, by their names: <QString>, <QtCore/QObject>, <qpa/...>,
// <qglobal.h>. The standard's <queue> is not one.
bool IsQtHeader(std::string_view header) {
  static const std::regex qt(R"((Q[A-Za-z].*|qpa/.*|q[a-z0-9_]+\.h))");
  return std::regex_match(header.begin(), header.end(), qt);
}

struct Include {
  int line = 0;
  bool bracketed = false;  // <...> rather than "..."
  std::string header;
};

// Line comments and whole block comments are no includes; the preprocessor
// allows blanks around the hash.
std::vector<Include> IncludesOf(std::string_view source) {
  static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> includes;
  std::istringstream lines{std::string(source)};
  bool inBlockComment = false;
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (inBlockComment) {
      const std::size_t end = line.find("*/");
      if (end == std::string::npos) continue;
      line.erase(0, end + 2);
      inBlockComment = false;
    }
    if (std::smatch m; std::regex_search(line, m, directive)) {
      includes.push_back({number, m[1] == "<", m[2].str()});
      continue;
    }
    const std::size_t open = line.find("/*");
    inBlockComment = open != std::string::npos && line.find("*/", open + 2) == std::string::npos;
  }
  return includes;
}

// The project's file an include names, as the compiler finds it: next to
// the including file first, then under the include roots. Nothing for a
// header of the system or of a library.
std::optional<std::string> Resolve(const std::string& file, const Include& include,
                                   const std::set<std::string>& files) {
  std::vector<fs::path> candidates;
  if (!include.bracketed) candidates.push_back(fs::path(file).parent_path() / include.header);
  for (const std::string_view root : kIncludeRoots)
    candidates.push_back(fs::path(root) / include.header);
  for (const fs::path& candidate : candidates) {
    const std::string path = candidate.lexically_normal().generic_string();
    if (files.contains(path)) return path;
  }
  return std::nullopt;
}

// What is wrong with the includes of `file` (a path from the project's top,
// one of `files`), each as "<line>: <what>".
std::vector<std::string> Findings(const std::string& file, std::string_view source,
                                  const std::set<std::string>& files) {
  const std::optional<std::size_t> floor = FloorOf(file);
  if (!floor) return {"0: in no floor"};
  const std::optional<std::string> wing = WingOf(file);
  if (*floor == kEngine && !wing) return {"0: in none of the engine's wings"};
  std::vector<std::string> found;
  for (const Include& include : IncludesOf(source)) {
    const std::string at = std::to_string(include.line) + ": " + include.header;
    const std::optional<std::string> target = Resolve(file, include, files);
    if (!target) {
      // A quoted include is the project's own; the compiler would find it.
      if (!include.bracketed) found.push_back(at + " is no file of the project");
      if (*floor == kEngine && include.bracketed && IsQtHeader(include.header))
        found.push_back(at + ": the engine is plain C++, without Qt");
      continue;
    }
    const std::optional<std::size_t> below = FloorOf(*target);
    if (!below) {
      found.push_back(at + " is in no floor");
    } else if (*below < *floor) {
      found.push_back(at + " runs up from " + std::string(kFloors[*floor].name) + " to " +
                      std::string(kFloors[*below].name));
    }
    if (IsOldPublicPath(*target)) {
      found.push_back(at + " is an old public path, kept for code outside the tree");
    } else if (IsOldPublicPath(file)) {
      if (WingOf(*target).value_or(std::string(kTop)) == kTop ||
          fs::path(*target).filename() != fs::path(file).filename())
        found.push_back(at + ": an old public path includes only its moved namesake");
    } else if (const std::optional<std::string> to = WingOf(*target);
               wing && to && IsBanned(*wing, *to)) {
      found.push_back(at + " runs from " + WingName(*wing) + " to " + WingName(*to));
    }
  }
  return found;
}

// The engine's files as modules: a header and its source are one
// (trace/trace.h and trace/trace.cpp are "trace/trace").
std::string ModuleOf(std::string_view path) {
  return fs::path(path.substr(kEngineFolder.size())).replace_extension().generic_string();
}

using ModuleGraph = std::map<std::string, std::set<std::string>>;

// Every include cycle between modules, each once, as "a -> b -> a" starting
// at its least module.
std::vector<std::string> CyclesOf(const ModuleGraph& graph) {
  std::set<std::string> cycles;
  std::vector<std::string> path;
  // From each module, the simple paths back to it through larger modules
  // only, so that a cycle is found from its least module alone.
  const auto walk = [&](const auto& self, const std::string& start, const std::string& at) -> void {
    const auto edges = graph.find(at);
    if (edges == graph.end()) return;
    for (const std::string& next : edges->second) {
      if (next == start) {
        std::string cycle;
        for (const std::string& m : path) cycle += m + " -> ";
        cycles.insert(cycle + start);
      } else if (next > start && std::find(path.begin(), path.end(), next) == path.end()) {
        path.push_back(next);
        self(self, start, next);
        path.pop_back();
      }
    }
  };
  for (const auto& [module, edges] : graph) {
    path = {module};
    walk(walk, module, module);
  }
  return {cycles.begin(), cycles.end()};
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ForgedCase {
  const char* name;
  const char* file;
  const char* source;
  bool flagged;
};

const std::set<std::string> kForgedFiles = {"app/main.cpp",
                                            "app/startup.h",
                                            "app/commands/commands.h",
                                            "app/views/views.h",
                                            "app/core/shell_state.h",
                                            "app/core/shell_state.cpp",
                                            "app/widgets/bar_button.h",
                                            "app/tools/icon_scale.cpp",
                                            "internal/hopvane/trace/trace.h",
                                            "internal/hopvane/names/format.h",
                                            "internal/hopvane/names/parser.h",
                                            "internal/hopvane/names/labels.cpp",
                                            "internal/hopvane/stats/ping_stats.h",
                                            "internal/hopvane/stats/up_down.h",
                                            "internal/hopvane/probe/ping_schedule.h",
                                            "internal/hopvane/wire/icmp_codec.h",
                                            "internal/hopvane/ip_address.h",
                                            "internal/hopvane/probe_result.h",
                                            "internal/hopvane/parser.h"};

const ForgedCase kForged[] = {
    {"core to commands", "app/core/shell_state.cpp", "#include \"commands/commands.h\"", true},
    {"core to views", "app/core/shell_state.cpp", "#include \"views/views.h\"", true},
    {"views to commands", "app/views/views.h", "#include \"commands/commands.h\"", true},
    {"widgets to core", "app/widgets/bar_button.h", "#include \"core/shell_state.h\"", true},
    {"commands to the start-up", "app/commands/commands.h", "#include \"startup.h\"", true},
    {"engine to the shell", "internal/hopvane/names/format.h", "#include \"core/shell_state.h\"",
     true},
    {"engine to Qt", "internal/hopvane/names/format.h", "#include <QString>", true},
    {"engine to a Qt module's header", "internal/hopvane/trace/trace.h",
     "#include <QtCore/QObject>", true},
    {"engine to Qt's lower-case header", "internal/hopvane/trace/trace.h", "#include <qglobal.h>",
     true},
    {"a tool to the shell", "app/tools/icon_scale.cpp", "#include \"widgets/bar_button.h\"", true},
    {"up through a relative path", "app/core/shell_state.cpp", "#include \"../views/views.h\"",
     true},
    {"up in brackets", "app/core/shell_state.cpp", "#include <views/views.h>", true},
    {"up with blanks around the hash", "app/core/shell_state.cpp",
     "int a;\n  #  include \"views/views.h\"", true},
    {"up after a finished block comment", "app/core/shell_state.cpp",
     "/* a\n b */\n#include \"views/views.h\"", true},
    {"a quoted file that is not there", "app/core/shell_state.cpp", "#include \"core/gone.h\"",
     true},
    {"a file in no floor", "app/extras/extra.cpp", "#include \"core/shell_state.h\"", true},
    {"statistics to the prober", "internal/hopvane/stats/ping_stats.h",
     "#include \"hopvane/probe/ping_schedule.h\"", true},
    {"statistics to the wire", "internal/hopvane/stats/ping_stats.h",
     "#include \"hopvane/wire/icmp_codec.h\"", true},
    {"names to the prober", "internal/hopvane/names/labels.cpp",
     "#include \"hopvane/probe/ping_schedule.h\"", true},
    {"names to the wire", "internal/hopvane/names/parser.h",
     "#include \"hopvane/wire/icmp_codec.h\"", true},
    {"the top to a wing", "internal/hopvane/ip_address.h", "#include \"hopvane/names/parser.h\"",
     true},
    {"the top to a wing, next to it", "internal/hopvane/probe_result.h",
     "#include \"stats/ping_stats.h\"", true},
    {"a wing to an old public path", "internal/hopvane/stats/ping_stats.h",
     "#include \"hopvane/parser.h\"", true},
    {"the shell to an old public path", "app/views/views.h", "#include \"hopvane/parser.h\"", true},
    {"an old public path to another wing", "internal/hopvane/parser.h",
     "#include \"hopvane/probe/ping_schedule.h\"", true},
    {"an old public path to the top", "internal/hopvane/parser.h",
     "#include \"hopvane/ip_address.h\"", true},
    {"a file in none of the engine's wings", "internal/hopvane/extras/extra.h",
     "#include \"hopvane/ip_address.h\"", true},

    {"main to the start-up", "app/main.cpp", "#include \"startup.h\"", false},
    {"the start-up to every floor", "app/startup.h",
     "#include \"commands/commands.h\"\n#include \"views/views.h\"\n"
     "#include \"widgets/bar_button.h\"\n#include \"hopvane/trace/trace.h\"",
     false},
    {"commands to views", "app/commands/commands.h", "#include \"views/views.h\"", false},
    {"views to core", "app/views/views.h", "#include \"core/shell_state.h\"", false},
    {"core to its own floor and below", "app/core/shell_state.cpp",
     "#include \"core/shell_state.h\"\n#include \"widgets/bar_button.h\"\n#include <QWidget>",
     false},
    {"the shell to the engine", "app/widgets/bar_button.h",
     "#include \"hopvane/names/format.h\"\n#include \"hopvane/probe_result.h\"", false},
    {"engine to the engine and the standard", "internal/hopvane/names/format.h",
     "#include \"hopvane/names/parser.h\"\n#include <queue>\n#include <re2/re2.h>", false},
    {"statistics to their wing and the top", "internal/hopvane/stats/ping_stats.h",
     "#include \"hopvane/probe_result.h\"\n#include \"hopvane/ip_address.h\"\n"
     "#include \"hopvane/stats/up_down.h\"\n#include \"up_down.h\"",
     false},
    {"the prober to the wire and the names", "internal/hopvane/probe/ping_schedule.h",
     "#include \"hopvane/wire/icmp_codec.h\"\n#include \"hopvane/names/parser.h\"", false},
    {"the trace to the wire and the names", "internal/hopvane/trace/trace.h",
     "#include \"hopvane/wire/icmp_codec.h\"\n#include \"hopvane/names/format.h\"", false},
    {"the top to the top", "internal/hopvane/probe_result.h", "#include \"hopvane/ip_address.h\"",
     false},
    {"an old public path to its moved namesake", "internal/hopvane/parser.h",
     "#include \"hopvane/names/parser.h\"", false},
    {"a tool to Qt", "app/tools/icon_scale.cpp", "#include <QImage>", false},
    {"commented out", "app/core/shell_state.cpp",
     "// #include \"views/views.h\"\n/*\n#include \"views/views.h\"\n*/", false},
};

TEST(Floors, ForgedIncludesAreJudgedRight) {
  for (const ForgedCase& c : kForged)
    EXPECT_EQ(!Findings(c.file, c.source, kForgedFiles).empty(), c.flagged) << c.name << ":\n"
                                                                            << c.source;
}

TEST(Floors, FindingsNameTheLineAndTheFloors) {
  EXPECT_EQ(Findings("app/core/shell_state.cpp",
                     "#include \"core/shell_state.h\"\n\n#include \"views/views.h\"", kForgedFiles),
            std::vector<std::string>{"3: views/views.h runs up from core to views"});
  EXPECT_EQ(Findings("internal/hopvane/stats/ping_stats.h",
                     "#include \"hopvane/probe/ping_schedule.h\"\n#include \"hopvane/parser.h\"",
                     kForgedFiles),
            (std::vector<std::string>{
                "1: hopvane/probe/ping_schedule.h runs from wing stats to wing probe",
                "2: hopvane/parser.h is an old public path, kept for code outside the tree"}));
}

TEST(Floors, CyclesAreFoundOnceEach) {
  EXPECT_EQ(CyclesOf({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a", "d"}}, {"d", {}}}),
            std::vector<std::string>{"a -> b -> c -> a"});
  EXPECT_EQ(CyclesOf({{"format", {"trace"}}, {"trace", {"format", "ip"}}, {"ip", {"ip"}}}),
            (std::vector<std::string>{"format -> trace -> format", "ip -> ip"}));
  EXPECT_EQ(CyclesOf({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}), std::vector<std::string>{});
}

// The sources of the engine and the shell, by their paths from the top.
std::map<std::string, std::string> ProjectSources() {
  const fs::path root = HOPVANE_SOURCE_DIR;
  const std::set<std::string> kinds = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc"};
  std::map<std::string, std::string> sources;
  for (const char* dir : {"internal", "app"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      if (!entry.is_regular_file() || !kinds.contains(entry.path().extension().string())) continue;
      sources[entry.path().lexically_relative(root).generic_string()] = Read(entry.path());
    }
  }
  return sources;
}

TEST(Floors, EveryIncludeRunsDown) {
  const std::map<std::string, std::string> sources = ProjectSources();
  std::set<std::string> files;
  for (const auto& [path, source] : sources) files.insert(path);
  std::set<std::size_t> floorsSeen;
  std::set<std::string> wingsSeen;
  for (const auto& [path, source] : sources) {
    for (const std::string& f : Findings(path, source, files)) ADD_FAILURE() << path << ":" << f;
    if (const std::optional<std::size_t> floor = FloorOf(path)) floorsSeen.insert(*floor);
    if (const std::optional<std::string> wing = WingOf(path)) wingsSeen.insert(*wing);
  }
  EXPECT_GT(files.size(), 50u);
  // Every floor and every wing holds files: a renamed folder cannot leave
  // its rules empty and its files unchecked.
  EXPECT_EQ(floorsSeen.size(), std::size(kFloors));
  EXPECT_EQ(wingsSeen.size(), std::size(kWings) + 1);  // and the top
}

// Each old public path holds nothing but the include of its namesake in a
// wing: code outside the tree gets what it always got, and nothing more can
// grow there.
TEST(Floors, TheOldPublicPathsOnlyForward) {
  const std::map<std::string, std::string> sources = ProjectSources();
  std::set<std::string> files;
  for (const auto& [path, source] : sources) files.insert(path);
  static const std::regex forwarding(R"(\s*(//.*|#\s*pragma once|#\s*include\s*".*")?\s*)");
  for (const std::string_view oldPath : kOldPublicPaths) {
    const auto found = sources.find(std::string(oldPath));
    ASSERT_NE(found, sources.end()) << oldPath << " is gone";
    const std::vector<Include> includes = IncludesOf(found->second);
    ASSERT_EQ(includes.size(), 1u) << oldPath;
    const std::optional<std::string> target = Resolve(found->first, includes[0], files);
    ASSERT_TRUE(target) << oldPath;
    EXPECT_NE(WingOf(*target).value_or(std::string(kTop)), kTop) << oldPath;
    EXPECT_EQ(fs::path(*target).filename().string(), fs::path(oldPath).filename().string());
    std::istringstream lines(found->second);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(std::regex_match(line, forwarding)) << oldPath << ": " << line;
  }
}

// Neither between the engine's files nor between its wings (the old public
// paths aside, which include a wing from the top for code outside the tree).
TEST(Floors, TheEnginesFilesIncludeNoCycle) {
  ModuleGraph graph;
  ModuleGraph wings;
  std::set<std::string> files;
  const std::map<std::string, std::string> sources = ProjectSources();
  for (const auto& [path, source] : sources) files.insert(path);
  for (const auto& [path, source] : sources) {
    if (FloorOf(path) != kEngine) continue;
    std::set<std::string>& edges = graph[ModuleOf(path)];
    for (const Include& include : IncludesOf(source)) {
      const std::optional<std::string> target = Resolve(path, include, files);
      if (!target || FloorOf(*target) != kEngine) continue;
      if (ModuleOf(*target) != ModuleOf(path)) edges.insert(ModuleOf(*target));
      const std::optional<std::string> from = WingOf(path);
      const std::optional<std::string> to = WingOf(*target);
      if (from && to && *from != *to && !IsOldPublicPath(path))
        wings[WingName(*from)].insert(WingName(*to));
    }
  }
  EXPECT_GT(graph.size(), 20u);
  EXPECT_GT(wings.size(), 3u);
  for (const std::string& cycle : CyclesOf(graph)) ADD_FAILURE() << "include cycle: " << cycle;
  for (const std::string& cycle : CyclesOf(wings))
    ADD_FAILURE() << "include cycle between wings: " << cycle;
}

}  // namespace
