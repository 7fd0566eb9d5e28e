#include "text/process_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/lower.h"

namespace {

using text::scriptArgument;

// The program's name and its arguments as /proc/PID/cmdline holds them,
// each ended by a NUL, from a line of words.
struct CommandLine {
  std::string Program, Args;
};
CommandLine commandLine(const std::string& line) {
  std::size_t space = line.find(' ');
  CommandLine c{line.substr(0, space), ""};
  if (space == std::string::npos) return c;
  for (char ch : line.substr(space + 1)) c.Args += ch == ' ' ? '\0' : ch;
  c.Args += '\0';
  return c;
}

TEST(ScriptArgument, ByInterpreterAndItsOptions) {
  struct Case {
    std::string CommandLine;  // argv[0] is the program's file name
    std::string Script;       // empty: runs no script
  };
  const Case cases[] = {
      // The shells, options with values included.
      {"sh worker.sh", "worker.sh"},
      {"dash /opt/app/worker.sh", "/opt/app/worker.sh"},
      {"sh -e worker.sh", "worker.sh"},
      {"sh -o errexit worker.sh", "worker.sh"},
      {"bash +o posix worker.sh", "worker.sh"},
      {"bash -x worker.sh", "worker.sh"},
      {"bash --norc worker.sh", "worker.sh"},
      {"bash --rcfile rc worker.sh", "worker.sh"},
      {"bash -eo pipefail worker.sh", "worker.sh"},
      {"bash -- worker.sh", "worker.sh"},
      {"bash -- -worker.sh", "-worker.sh"},
      {"sh -c worker.sh", ""},
      {"bash -ec worker.sh", ""},
      {"sh -s worker.sh", ""},
      {"sh", ""},
      // Python, under its versioned names.
      {"python3 job.py", "job.py"},
      {"python3.11 -u job.py", "job.py"},
      {"python3 -W ignore job.py", "job.py"},
      {"python3 -Wignore job.py", "job.py"},
      {"python3 -uW ignore job.py", "job.py"},
      {"python3 -X dev job.py", "job.py"},
      {"python3 --check-hash-based-pycs never job.py", "job.py"},
      {"python3 -m job.py", ""},
      {"python3 -c job.py", ""},
      // A script may have changed directory or lost its file: it is named all
      // the same.
      {"python3 ../gone/job.py", "../gone/job.py"},
      {"python3 - job.py", ""},
      {"pypy3 job.py", "job.py"},
      // Perl, node, ruby.
      {"perl job.pl", "job.pl"},
      {"perl5.36.0 -w job.pl", "job.pl"},
      {"perl -I lib job.pl", "job.pl"},
      {"perl -Ilib -MData::Dumper job.pl", "job.pl"},
      {"perl -e job.pl", ""},
      {"node job.js", "job.js"},
      {"nodejs -r dotenv/config job.js", "job.js"},
      {"node --require=x --inspect job.js", "job.js"},
      {"node --eval job.js", ""},
      {"ruby -I lib job.rb", "job.rb"},
      // Not interpreters: an editor, a pager or a search open on the file.
      {"tail -f worker.sh", ""},
      {"less worker.sh", ""},
      {"vi job.py", ""},
      {"vim.basic job.py", ""},
      {"grep x worker.sh", ""},
      {"cat worker.sh", ""},
      {"shellcheck worker.sh", ""},
  };
  for (const Case& c : cases) {
    CommandLine line = commandLine(c.CommandLine);
    EXPECT_EQ(scriptArgument(line.Program, line.Args), c.Script) << c.CommandLine;
  }
}

// A command line as /proc/PID/cmdline holds it, from words separated by '|'.
std::string nulSeparated(const std::string& words) {
  if (words.empty()) return "";
  std::string line;
  for (char c : words) line += c == '|' ? '\0' : c;
  return line + '\0';
}

std::string statLine(const std::string& command, char state, unsigned long flags, int threads) {
  return "4242 (" + command + ") " + state + " 1 4242 4242 0 -1 " + std::to_string(flags) +
         " 0 0 0 0 0 0 0 0 20 0 " + std::to_string(threads) + " 0 51116 0 0\n";
}

const char kQemu[] = "/usr/libexec/qemu-binfmt/aarch64-binfmt-P";
const std::string kQemuEntry =
    std::string("enabled\ninterpreter ") + kQemu + "\nflags: PF\noffset 0\nmagic 7f454c46\n";

// One process's files, as the table gives them; counts what is read.
struct FakeFiles final : text::ProcessFiles {
  Link Exe = Link::Read;
  std::string Target, Stat, CommandLine;
  std::string ThreadTarget;  // a live thread's executable; empty for none
  std::vector<std::string> Binfmt;
  int CommandLineReads = 0, BinfmtReads = 0, ThreadReads = 0;

  Link executable(std::string_view* target) override {
    *target = Target;
    return Exe;
  }
  Link threadExecutable(std::string_view* target) override {
    ++ThreadReads;
    *target = ThreadTarget;
    return ThreadTarget.empty() ? Link::Missing : Link::Read;
  }
  std::string_view stat() override { return Stat; }
  std::string_view commandLine() override {
    ++CommandLineReads;
    return CommandLine;
  }
  std::vector<std::string> binfmtFiles() override {
    ++BinfmtReads;
    return Binfmt;
  }
};

// Every name of a list asked at once; keeps the first name taken for each.
struct ManyNames final : text::NamesAsked {
  std::vector<std::string> Wanted;
  std::vector<std::string> First;  // by Wanted's index; empty for none
  bool asks(std::string_view name) override {
    for (const std::string& w : Wanted)
      if (text::equalsIgnoringCase(name, w)) return true;
    return false;
  }
  bool take(std::string_view name) override {
    First.resize(Wanted.size());
    for (std::size_t i = 0; i < Wanted.size(); ++i)
      if (First[i].empty() && text::equalsIgnoringCase(name, Wanted[i])) First[i] = name;
    return true;
  }
};

TEST(MatchedName, EveryRuleAndWhatItReads) {
  using Link = text::ProcessFiles::Link;
  const unsigned long user = 0x400100, kernel = 0x208040;
  const std::string running = statLine("worker", 'S', user, 1);
  const std::vector<std::string> qemu = {"enabled\n", kQemuEntry};
  const std::string longValue(10000, 'x');
  struct Case {
    const char* Label;
    Link Exe;
    std::string Target, Stat, CommandLine;  // the command line as words|with|bars
    std::vector<std::string> Binfmt;
    std::string Wanted, Want;  // Want: the name matched, empty for none
    std::string ThreadTarget = {};
  };
  const Case cases[] = {
      {"executable", Link::Read, "/usr/bin/sleep", running, "sleep|600", {}, "SLEEP", "sleep"},
      {"executable replaced while it runs",
       Link::Read,
       "/opt/app/worker (deleted)",
       running,
       "",
       {},
       "worker",
       "worker"},
      {"prefix of the executable", Link::Read, "/usr/bin/sleep", running, "sleep", {}, "slee", ""},
      {"argv[0] other than the executable",
       Link::Read,
       "/opt/app/real",
       running,
       "/opt/app/alias|600",
       {},
       "alias",
       "alias"},
      {"letters beyond ascii", Link::Read, "/opt/rlk_ЖΣ", running, "", {}, "RLK_жσ", "rlk_ЖΣ"},
      {"another user's process",
       Link::Denied,
       "",
       statLine("nginx", 'S', user, 1),
       "nginx",
       {},
       "nginx",
       "nginx"},
      {"another user's ended process",
       Link::Denied,
       "",
       statLine("nginx", 'Z', user, 1),
       "",
       {},
       "nginx",
       ""},
      {"main thread ended, others run",
       Link::Missing,
       "",
       statLine("mainexit", 'Z', user, 3),
       "",
       {},
       "mainexit",
       "mainexit"},
      // The command name is cut to 15 bytes; a live thread shows the
      // program's whole name.
      {"long name, main thread ended",
       Link::Missing,
       "",
       statLine("long-running-wo", 'Z', user, 3),
       "",
       {},
       "long-running-worker-daemon",
       "long-running-worker-daemon",
       "/opt/app/long-running-worker-daemon"},
      {"long name, main thread ended, no thread left to show it",
       Link::Missing,
       "",
       statLine("long-running-wo", 'Z', user, 3),
       "",
       {},
       "long-running-worker-daemon",
       ""},
      {"process ended, not yet reaped",
       Link::Missing,
       "",
       statLine("mainexit", 'Z', user, 1),
       "",
       {},
       "mainexit",
       ""},
      {"process gone", Link::Missing, "", "", "", {}, "mainexit", ""},
      {"kernel thread",
       Link::Missing,
       "",
       statLine("kworker/0:1", 'I', kernel, 1),
       "",
       {},
       "kworker/0:1",
       ""},
      // Scripts, by the interpreter's command line, whether or not the file
      // can still be found.
      {"script by #!",
       Link::Read,
       "/usr/bin/dash",
       running,
       "/bin/sh|/opt/app/worker.sh",
       {},
       "worker.sh",
       "worker.sh"},
      {"relative script",
       Link::Read,
       "/usr/bin/python3.11",
       running,
       "python3|-u|job.py",
       {},
       "job.py",
       "job.py"},
      {"option is not the script",
       Link::Read,
       "/usr/bin/python3.11",
       running,
       "python3|-W|ignore|job.py",
       {},
       "ignore",
       ""},
      {"script after a long option value",
       Link::Read,
       "/usr/bin/python3.11",
       running,
       "python3|-W|" + longValue + "|job.py",
       {},
       "job.py",
       "job.py"},
      {"editor open on a script",
       Link::Read,
       "/usr/bin/vim.basic",
       running,
       "vi|job.py",
       {},
       "job.py",
       ""},
      {"busybox applet",
       Link::Read,
       "/bin/busybox",
       running,
       "sh|worker.sh",
       {},
       "worker.sh",
       "worker.sh"},
      // A process that rewrites its title is found under the title, by argv[0].
      {"title rewritten",
       Link::Read,
       "/usr/bin/perl",
       running,
       "report-worker",
       {},
       "report-worker",
       "report-worker"},
      {"title rewritten, script's name gone",
       Link::Read,
       "/usr/bin/perl",
       running,
       "report-worker",
       {},
       "report.pl",
       ""},
      {"title emptied", Link::Read, "/usr/bin/perl", running, "", {}, "report.pl", ""},
      // A program that binfmt_misc runs through an emulator.
      {"binfmt, flag P", Link::Read, "/usr/bin/qemu-aarch64-static", running,
       std::string(kQemu) + "|/opt/app/idle|/opt/app/idle", qemu, "idle", "idle"},
      {"binfmt, flag P, argv[0] of its own", Link::Read, "/usr/bin/qemu-aarch64-static", running,
       std::string(kQemu) + "|/opt/app/idle|worker", qemu, "worker", "worker"},
      {"binfmt, without P",
       Link::Read,
       "/usr/bin/qemu-aarch64-static",
       running,
       "/usr/bin/qemu-aarch64|./idle|worker",
       {"enabled\ninterpreter /usr/bin/qemu-aarch64\nflags: F\n"},
       "idle",
       "idle"},
      {"binfmt, without P the first argument is no argv[0]",
       Link::Read,
       "/usr/bin/qemu-aarch64-static",
       running,
       "/usr/bin/qemu-aarch64|./idle|worker",
       {"enabled\ninterpreter /usr/bin/qemu-aarch64\nflags: F\n"},
       "worker",
       ""},
      {"binfmt entry disabled",
       Link::Read,
       "/usr/bin/qemu-aarch64-static",
       running,
       std::string(kQemu) + "|/opt/app/idle|/opt/app/idle",
       {"disabled\ninterpreter " + std::string(kQemu) + "\nflags: PF\n"},
       "idle",
       ""},
      {"binfmt_misc disabled",
       Link::Read,
       "/usr/bin/qemu-aarch64-static",
       running,
       std::string(kQemu) + "|/opt/app/idle|/opt/app/idle",
       {kQemuEntry, "disabled\n"},
       "idle",
       ""},
      {"no binfmt interpreter",
       Link::Read,
       "/usr/bin/tail",
       running,
       "/usr/bin/tail|idle",
       {},
       "idle",
       ""},
  };
  auto filesOf = [](const Case& c) {
    FakeFiles files;
    files.Exe = c.Exe;
    files.Target = c.Target;
    files.Stat = c.Stat;
    files.CommandLine = nulSeparated(c.CommandLine);
    files.Binfmt = c.Binfmt;
    files.ThreadTarget = c.ThreadTarget;
    return files;
  };
  for (const Case& c : cases) {
    FakeFiles files = filesOf(c);
    EXPECT_EQ(text::matchedName(files, c.Wanted), c.Want) << c.Label;
  }
  // Every name of the table asked at once, as a scan of /proc for many
  // workers asks them: each one's first name taken is matchedName's.
  ManyNames many;
  for (const Case& c : cases) many.Wanted.push_back(c.Wanted);
  many.Wanted.push_back("IDLE");
  for (const Case& c : cases) {
    FakeFiles files = filesOf(c);
    many.First.assign(many.Wanted.size(), "");
    text::findNames(files, many);
    for (std::size_t i = 0; i < many.Wanted.size(); ++i)
      EXPECT_EQ(many.First[i], text::matchedName(files, many.Wanted[i]))
          << c.Label << "; asked: " << many.Wanted[i];
  }
}

TEST(MatchedName, ReadsOnlyWhatItNeeds) {
  FakeFiles files;
  files.Target = "/usr/bin/sleep";
  files.Stat = statLine("sleep", 'S', 0x400100, 1);
  files.CommandLine = nulSeparated("/bin/sh|/opt/app/idle");
  EXPECT_EQ(text::matchedName(files, "sleep"), "sleep");
  EXPECT_EQ(files.CommandLineReads, 0);
  // binfmt_misc only for a process whose arguments carry the name.
  EXPECT_EQ(text::matchedName(files, "other"), "");
  EXPECT_EQ(files.CommandLineReads, 1);
  EXPECT_EQ(files.BinfmtReads, 0);
  EXPECT_EQ(text::matchedName(files, "idle"), "");
  EXPECT_EQ(files.BinfmtReads, 1);
  // Threads only for a process whose main thread has ended.
  EXPECT_EQ(files.ThreadReads, 0);
  files.Exe = text::ProcessFiles::Link::Missing;
  files.Stat = statLine("sleep", 'Z', 0x400100, 2);
  files.ThreadTarget = "/usr/bin/sleep";
  EXPECT_EQ(text::matchedName(files, "sleep"), "sleep");
  EXPECT_EQ(files.ThreadReads, 1);
}

TEST(ListedName, ExecutableElseCommandName) {
  using Link = text::ProcessFiles::Link;
  struct Case {
    const char* Label;
    Link Exe;
    std::string Target, Stat, Want;
  };
  const Case cases[] = {
      {"executable", Link::Read, "/usr/bin/sleep", "", "sleep"},
      {"kernel thread", Link::Missing, "", statLine("kthreadd", 'S', 0x208040, 1), "kthreadd"},
      {"another user's", Link::Denied, "", statLine("nginx", 'S', 0x400100, 1), "nginx"},
      {"ended", Link::Missing, "", statLine("nginx", 'Z', 0x400100, 1), ""},
  };
  for (const Case& c : cases) {
    FakeFiles files;
    files.Exe = c.Exe;
    files.Target = c.Target;
    files.Stat = c.Stat;
    EXPECT_EQ(text::listedName(files), c.Want) << c.Label;
  }
}

TEST(ProcessStat, Fields) {
  std::optional<text::ProcessStat> stat = text::parseProcessStat(
      "4687 (a) b (c)) Z 4667 4661 32148 0 -1 4227084 86 0 0 0 0 0 0 0 "
      "20 0 2 0 50653 0 0 18446744073709551615 0 0\n");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->Command, "a) b (c)");
  EXPECT_EQ(stat->State, 'Z');
  EXPECT_EQ(stat->Flags, 4227084u);
  EXPECT_EQ(stat->Threads, 2);
  EXPECT_EQ(stat->StartTime, 50653u);
  EXPECT_FALSE(text::hasEnded(*stat));
  EXPECT_FALSE(text::isKernelThread(*stat));
  for (const char* bad : {"", "4687 (sleep", "4687 (sleep) S 1 2 3", "4687 (sleep) ",
                          "1 (x) SS 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19"})
    EXPECT_FALSE(text::parseProcessStat(bad)) << bad;
}

TEST(ImageNameFilter, FormsOfTheFilter) {
  struct Case {
    std::string Filter;
    std::optional<std::string> Want;
  };
  const Case cases[] = {
      {"IMAGENAME eq sleep", "sleep"},
      {"imagename EQ Sleep", "Sleep"},
      {"  IMAGENAME \t eq   name with blanks \t", "name with blanks"},
      {"IMAGENAME eq ", ""},
      {"IMAGENAME eq", ""},
      {"IMAGENAME ne sleep", std::nullopt},
      {"PID eq 1", std::nullopt},
      {"\u0130MAGENAME eq sleep", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> got = text::imageNameFilter(c.Filter);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.Want) << c.Filter;
  }
}

TEST(TasklistRow, NameInGbk) {
  std::string row;
  text::appendTasklistRow(row, "\u4E2D\u6587 q\"uote \u00E4", "42");
  EXPECT_EQ(row, "\"\xD6\xD0\xCE\xC4 q\"uote ?\",\"42\",\"Console\",\"1\",\"0 K\"\n");
}

TEST(PidList, Sorted) {
  std::vector<unsigned> pids = {7};
  text::parsePidList("30 4 1000\n", &pids);
  EXPECT_EQ(pids, (std::vector<unsigned>{4, 30, 1000}));
  text::parsePidList("", &pids);
  EXPECT_EQ(pids, std::vector<unsigned>{});
}

}  // namespace
