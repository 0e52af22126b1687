#pragma once
// The command line: the switch table, the parser that splits arguments
// into switches and tokens, the usage text, and the step that turns a
// parsed command line into the command, the mask list and ArchiveSettings.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "archive/ArchiveSettings.h"

class TTMaskList;

enum class SwitchKind { Flag, String };

struct SwitchDef {
    const char* name = "";  // upper case, not owned
    SwitchKind kind = SwitchKind::Flag;
    bool found = false;
    std::string argument;  // the text after a String switch
    bool valueOptional = false;  // a String switch that may stand without text
};

// Positions in the switch table. The order decides precedence where
// several switches set the same value (the earlier row wins).
enum SwitchIndex : uint32_t {
    kSwitchQuestion, kSwitchHelp, kSwitchRecurse,
    kSwitchM0, kSwitchM1, kSwitchM2, kSwitchM3, kSwitchM4, kSwitchM5, kSwitchM6, kSwitchM9,
    kSwitchMX,
    kSwitchMD2, kSwitchMD4, kSwitchMD8, kSwitchMD16, kSwitchMD64, kSwitchMD128, kSwitchMD256,
    kSwitchMD512, kSwitchMD1024,
    kSwitchMU4, kSwitchMU10, kSwitchMU16, kSwitchMU32,
    kSwitchYes, kSwitchGarble, kSwitchOutput, kSwitchMQ, kSwitchMG, kSwitchSolid,
    kSwitchThreads,
    kSwitchQuiet,
    kSwitchCount
};

// True for the characters that start a switch: '-', and '/' on systems
// whose paths do not start with it.
bool StartsSwitch(char c);

class SwitchParser {
public:
    // Discards any earlier table and tokens; all switches start not found.
    void Define(const char* const* names, const SwitchKind* kinds, uint32_t count);
    // Defines the program's own switch table.
    void DefineStandard();
    // Parses one piece of command-line text, appending tokens and marking
    // switches. False on a syntax error: an unknown switch, a switch given
    // twice, a flag followed by other text, or an empty String value
    // (allowed for -g, which then asks for the password).
    bool Parse(const char* text, bool wholeArgument);
    // Appends text as one token, whatever it holds.
    void AddToken(const char* text);

    bool Found(uint32_t index) const { return defs[index].found; }
    const std::string& Argument(uint32_t index) const { return defs[index].argument; }
    uint32_t TokenCount() const { return static_cast<uint32_t>(tokens.size()); }
    // Tokens are owned here and stay at the same address for the parser's
    // life (the mask list keeps pointers into them; a deque never moves its
    // elements when it grows at the end).
    char* Token(uint32_t index) { return tokens[index].data(); }
    const char* Token(uint32_t index) const { return tokens[index].c_str(); }

private:
    std::vector<SwitchDef> defs;
    std::deque<std::string> tokens;
};

// Prints the usage text.
void PrintUsage(std::FILE* out = stdout);
// Prints "\nERROR: <message> \n\n" and the usage text on standard error,
// then raises a plain TTException (exit code 1, nothing more printed).
[[noreturn]] void UsageError(const char* message);

// The archive name with ".qel" appended when its last component has no
// extension. An existing extension is never replaced.
std::string CompleteArchiveName(const std::string& name);
// The archive name with its extension replaced by ".$$$", in the same
// directory. When that would be the archive's own name (an archive called
// x.$$$), ".$$$" is appended instead, so the temporary file never is the
// archive.
std::string TemporaryArchiveName(const std::string& archiveName);

// Parses argv[1] onward into parser, fills masks and the settings every
// command reads (archive name, -y, dictionary and memory sizes), and returns
// the upper-cased command token. Returns nullptr when "?" or "H" was given:
// the usage text has been printed and the run ends normally. Only arguments
// that start a switch are parsed as switches; "--" ends them. File names
// are kept as given (matching ignores case).
// Raises TTExceptionCodeMessage(ExitCode::badCommandLine, "Incorrect command line") for an
// argument that does not parse (or too long: 259 bytes for the completed
// archive name and for the output directory; a thread count of -mt that is
// not a number from 1 to kMaxThreads), and UsageError for too few tokens or
// a bad mask. The command itself is not checked here.
const char* ParseCommandLine(int argc, char** argv, SwitchParser& parser, TTMaskList& masks,
                             ArchiveSettings& settings);

// The settings only the command a reads: -mq, -mx, -mg and the method chain.
void ApplyAddSettings(const SwitchParser& parser, ArchiveSettings& settings);
// The settings only e and x read: the output directory (-o).
void ApplyExtractSettings(const SwitchParser& parser, ArchiveSettings& settings);

// The name as the directory walk would yield it: relative to the current
// directory, components joined by backslashes ("./sub/arc.qel" gives
// "sub\arc.qel"). Empty when the name does not lie below the current
// directory. Used to keep the archive and its temporary file out of the
// files added to it, whichever way the user wrote the name.
std::string WalkRelativeName(const std::string& name);
