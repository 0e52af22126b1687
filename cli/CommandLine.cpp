/*
 * Turns argv into a command, a mask list and ArchiveSettings. ParseCommandLine loads the switch
 * table into a SwitchParser, sends each argument to Parse or AddToken, then reads the tokens by
 * position: command, archive name, file masks. ApplyAddSettings and ApplyExtractSettings query the
 * same parser afterwards, so they must run after it. The parser has to outlive the returned
 * command and the masks, since both point into its tokens. The name helpers at the end derive the
 * temporary archive name and the form of a path that the directory walk would yield.
 */
#include "cli/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/Exceptions.h"
#include "core/Masks.h"
#include "core/Names.h"
#include "platform/Platform.h"

namespace {

// Rows must stay in the order of SwitchIndex, because Found and Argument look switches up by
// position. A row left out would leave a null name at the end, which Parse would pass to strlen.
const char* const kSwitchNames[kSwitchCount] = {
    "?",    "H",    "R",     "M0",    "M1",    "M2",     "M3",  "M4",  "M5",   "M6", "M9",
    "MX",   "MD2",  "MD4",   "MD8",   "MD16",  "MD64",   "MD128", "MD256", "MD512", "MD1024",
    "MU4",  "MU10", "MU16",  "MU32",  "Y",     "G",      "O",   "MQ",  "MG",   "S",
    "MT",
    "Q",
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive (ASCII letters only) comparison of n bytes.
bool SameLetters(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Prints nothing itself, unlike UsageError: the exit code and text travel in the exception.
[[noreturn]] void BadCommandLine() { throw TTExceptionCodeMessage(ExitCode::badCommandLine, "Incorrect command line"); }

// The number of -mt<N>: decimal digits only, 1 to kMaxThreads.
uint32_t ThreadCountOf(const std::string& text) {
    // Four digits at most keep n within 9999, so the sum below cannot overflow. Leading zeros
    // count towards the limit: "0008" gives 8, "00008" is rejected.
    if (text.empty() || text.size() > 4) BadCommandLine();
    uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') BadCommandLine();
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n < 1 || n > kMaxThreads) BadCommandLine();
    return n;
}

}  // namespace

// Keeps the name pointers without copying the text, so the names must live as long as the parser;
// the kinds are copied. Clearing the tokens invalidates pointers obtained from Token earlier.
void SwitchParser::Define(const char* const* names, const SwitchKind* kinds, uint32_t count) {
    defs.assign(count, SwitchDef{});
    for (uint32_t i = 0; i < count; ++i) {
        defs[i].name = names[i];
        defs[i].kind = kinds[i];
    }
    tokens.clear();
}

void SwitchParser::DefineStandard() {
    SwitchKind kinds[kSwitchCount];
    for (auto& kind : kinds) kind = SwitchKind::Flag;
    kinds[kSwitchGarble] = SwitchKind::String;
    kinds[kSwitchOutput] = SwitchKind::String;
    kinds[kSwitchThreads] = SwitchKind::String;
    Define(kSwitchNames, kinds, kSwitchCount);
    // -g alone asks for the password on the terminal.
    defs[kSwitchGarble].valueOptional = true;
}

bool StartsSwitch(char c) { return c == '-' || (kSlashStartsSwitch && c == '/'); }

void SwitchParser::AddToken(const char* text) { tokens.emplace_back(text); }

// Each turn of the loop takes one switch or one token, so a single text may hold several. Found
// marks last across calls, which is how a switch repeated in a later argument is caught. On
// failure, switches and tokens already taken from this text remain recorded.
bool SwitchParser::Parse(const char* text, bool wholeArgument) {
    const size_t len = std::strlen(text);
    size_t pos = 0;
    while (true) {
        while (pos < len && text[pos] == ' ') ++pos;
        if (pos >= len) return true;

        if (StartsSwitch(text[pos])) {
            ++pos;
            // The longest name that matches wins; among equally long ones
            // the earlier row.
            SwitchDef* best = nullptr;
            size_t bestLength = 0;
            for (SwitchDef& def : defs) {
                const size_t n = std::strlen(def.name);
                // The length test keeps the comparison inside the text, and "<=" lets the earlier
                // row win a tie. For "-md256" both MD2 and MD256 match; the longer one is taken,
                // otherwise "56" would be left over as a syntax error.
                if (pos + n > len || n <= bestLength) continue;
                if (SameLetters(text + pos, def.name, n)) {
                    best = &def;
                    bestLength = n;
                }
            }
            if (best == nullptr || best->found) return false;
            pos += bestLength;
            best->found = true;
            if (best->kind == SwitchKind::Flag) {
                // A flag may be followed directly by another switch, so "-r-mq" sets two, while
                // "-rx" fails.
                if (pos < len && !StartsSwitch(text[pos]) && text[pos] != ' ') return false;
            } else {
                // The value runs to the next space and may contain '-': "-r-oout" is two switches,
                // but "-oout-r" is one whose value is "out-r".
                const size_t start = pos;
                while (pos < len && text[pos] != ' ') ++pos;
                if (pos == start && !best->valueOptional) return false;
                best->argument.assign(text + start, pos - start);
            }
        } else {
            size_t start = pos;
            size_t end;
            if (text[pos] == '"') {
                ++pos;
                // A quote as the very last character adds no token, whereas a closed empty pair
                // adds an empty one. A missing closing quote takes the text to its end.
                if (pos >= len) return true;
                start = pos;
                while (pos < len && text[pos] != '"') ++pos;
                end = pos;
                if (pos < len) ++pos;  // the closing quote
            } else if (wholeArgument) {
                // The shell has already split the arguments, so spaces here belong to the name.
                pos = end = len;
            } else {
                while (pos < len && text[pos] != ' ') ++pos;
                end = pos;
            }
            tokens.emplace_back(text + start, end - start);
        }
        if (pos >= len) return true;
    }
}

void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: QEL <command> [<switches>...] <archive_name> [<file_names>...]\n"
        "Examples:  QEL a archive file*.doc, QEL e archive\n"
        "<Commands>\n"
        "  a: Add files to archive\n"
        "  d: Delete files from archive\n"
        "  e: Extract files from archive\n"
        "  l: List contents of archive\n"
        "  t: Test integrity of archive\n"
        "  v: Verbosely list contents of archive\n"
        "  x: eXtract files with full pathname\n"
        "<Switches>\n"
        "  -g: Garble with password\n"
        "  -m<#>: with Method\n"
        "     -m0: store (no compression)\n"
        "     -m1: strange method\n"
        "     -m2: normal compression (default)\n"
        "     -m3: sound 8 bit mono compression\n"
        "     -m4: BMP 24 bit compression\n"
        "     -m5: text compression (cooler)\n"
        "     -m6: sound 8 bit mono compression (freezer)\n"
        "     -m9: Intel x86 WIN32 EXE Files compression\n"
        "  -md<size>: select dictionary size in Kb.\n"
        "             Must be 2,4,8,16,64,128,256,512 or 1024 (default)\n"
        "  -mg: Guess best method\n"
        "  -mu<size>: select memory size in Mb. for program (only for -m5)\n"
        "             must be 4,10(default),16,32\n"
        "  -mq: Quick compression (for -m2, -m3, -m4, -m9)\n"
        "  -mx: maXimize compression (for -m2, -m3, -m4, -m9)\n"
        "  -o: set Output directory\n"
        "  -q: Quiet: show only errors, warnings and questions\n"
        "  -r: Recurse subdirectories\n"
        "  -s: Solid mode\n"
        "  -y: assume Yes on all queries\n",
        out);
}

void UsageError(const char* message) {
    // Flushes pending normal output first so that it appears before the error text.
    std::fflush(stdout);
    std::fputs("\nERROR: ", stderr);
    std::fputs(message, stderr);
    std::fputs(" \n\n", stderr);
    PrintUsage(stderr);
    throw TTException();
}

namespace {

// Start of the extension in name's last component, or npos.
size_t ExtensionStart(const std::string& name) {
    const size_t separator = name.find_last_of("\\/:");
    const size_t base = separator == std::string::npos ? 0 : separator + 1;
    // A dot before the last separator belongs to a directory: in "a.b/c" the dot is at 1 and base
    // is 4, giving npos. A trailing dot does count, so "arc." never gets ".qel".
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot < base) ? std::string::npos : dot;
}

}  // namespace

std::string CompleteArchiveName(const std::string& name) {
    return ExtensionStart(name) == std::string::npos ? name + ".qel" : name;
}

std::string TemporaryArchiveName(const std::string& archiveName) {
    const size_t dot = ExtensionStart(archiveName);
    std::string temporary =
        (dot == std::string::npos ? archiveName : archiveName.substr(0, dot)) + ".$$$";
    // "arc.qel" became "arc.$$$" above; "x.$$$" came out unchanged and turns into "x.$$$.$$$"
    // here.
    if (temporary == archiveName) temporary += ".$$$";
    return temporary;
}

const char* ParseCommandLine(int argc, char** argv, SwitchParser& parser, TTMaskList& masks,
                             ArchiveSettings& settings) {
    parser.DefineStandard();
    std::string work;
    bool switchesEnded = false;
    for (int i = 1; i < argc; ++i) {
        work = argv[i];
        // Converts the copy in place, leaving argv untouched; all later tests see the converted
        // bytes.
        CharToOemA(work.data(), work.data());
        // "--" ends the switches: every later argument is a name, whatever
        // it starts with. An argument that does not start a switch is a name
        // as it stands (spaces, quotes and all).
        if (!switchesEnded && work == "--") {
            switchesEnded = true;
            continue;
        }
        if (switchesEnded || work.empty() || !StartsSwitch(work[0])) {
            parser.AddToken(work.c_str());
            continue;
        }
        // A lone "-" fails here too, as no switch name fits in the remaining text.
        if (!parser.Parse(work.c_str(), true)) BadCommandLine();
    }

    // Tested before the token count, so that help needs neither command nor archive name. A syntax
    // error in any argument still takes precedence.
    if (parser.Found(kSwitchQuestion) || parser.Found(kSwitchHelp)) {
        PrintUsage();
        return nullptr;
    }
    const uint32_t count = parser.TokenCount();
    if (count < 2) UsageError("Incorrect command line");
    // Static, because the mask list keeps the pointer beyond this call.
    static const char kEverything[] = "*";
    if (count == 2) masks.AddMask(kEverything);
    // Changes the token itself, the same buffer that is returned at the end.
    UpperCaseAscii(parser.Token(0));
    for (uint32_t i = 2; i < count; ++i) {
        if (!IsValidMask(parser.Token(i))) UsageError("Incorrect file mask");
        masks.AddMask(parser.Token(i));
    }

    const std::string archiveName = CompleteArchiveName(parser.Token(1));
    // Measured after completion: with the limit of 259, a 256-byte name without extension grows to
    // 260 and is rejected.
    if (archiveName.size() > kMaxPathText) BadCommandLine();
    std::memcpy(settings.archiveName, archiveName.c_str(), archiveName.size() + 1);

    // The output directory is only used by e and x, but its length is
    // checked here, before anything touches the disk.
    if (parser.Argument(kSwitchOutput).size() > kMaxPathText) BadCommandLine();

    settings.yesToAll = parser.Found(kSwitchYes);
    // 0 can only mean that -mt was absent, since ThreadCountOf refuses it as a value.
    settings.threadCount = parser.Found(kSwitchThreads) ? ThreadCountOf(parser.Argument(kSwitchThreads)) : 0;

    static const struct { uint32_t index; uint16_t kb; } kDictionaries[] = {
        {kSwitchMD2, 2},     {kSwitchMD4, 4},     {kSwitchMD8, 8},
        {kSwitchMD16, 16},   {kSwitchMD64, 64},   {kSwitchMD128, 128},
        {kSwitchMD256, 256}, {kSwitchMD512, 512},
    };
    // Stands for both no -md switch and -md1024, which has no row above. The smallest size given
    // wins: "-md64 -md8" yields 8.
    settings.dictionarySizeKb = 1024;
    for (const auto& d : kDictionaries) {
        if (parser.Found(d.index)) {
            settings.dictionarySizeKb = d.kb;
            break;
        }
    }

    // -mu10 is not tested, being the fallback, so any other -mu switch beside it wins.
    settings.memorySizeMb = parser.Found(kSwitchMU4)    ? 4
                            : parser.Found(kSwitchMU16) ? 16
                            : parser.Found(kSwitchMU32) ? 32
                                                        : 10;
    return parser.Token(0);
}

void ApplyAddSettings(const SwitchParser& parser, ArchiveSettings& settings) {
    settings.quick = parser.Found(kSwitchMQ);
    settings.maximize = parser.Found(kSwitchMX);
    settings.guessMethod = parser.Found(kSwitchMG);

    // Each row lists method numbers from the requested one down to 0, then their count, which must
    // match the list.
    static const struct { uint32_t index; MethodChain chain; } kChains[] = {
        {kSwitchM0, {{0}, 1}},
        {kSwitchM1, {{1, 0}, 2}},
        {kSwitchM2, {{2, 1, 0}, 3}},
        {kSwitchM3, {{3, 2, 1, 0}, 4}},
        {kSwitchM4, {{4, 2, 1, 0}, 4}},
        {kSwitchM5, {{5, 2, 1, 0}, 4}},
        {kSwitchM6, {{6, 2, 1, 0}, 4}},
        {kSwitchM9, {{9, 2, 1, 0}, 4}},
    };
    // Without a -m<#> switch the chain keeps MethodChain's own defaults. With several, the first
    // row found wins: "-m5 -m2" selects the chain of 2.
    settings.methodChain = MethodChain{};
    for (const auto& c : kChains) {
        if (parser.Found(c.index)) {
            settings.methodChain = c.chain;
            break;
        }
    }
}

void ApplyExtractSettings(const SwitchParser& parser, ArchiveSettings& settings) {
    if (!parser.Found(kSwitchOutput)) return;
    const std::string& directory = parser.Argument(kSwitchOutput);
    settings.useOutputDirectory = true;
    // Copies with the terminating NUL and no length test, relying on ParseCommandLine having
    // checked this argument.
    std::memcpy(settings.outputDirectory, directory.c_str(), directory.size() + 1);
}

std::string WalkRelativeName(const std::string& name) {
    namespace fs = std::filesystem;
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    std::error_code error;
    const fs::path base = fs::current_path(error);
    if (error) return {};
    // An absolute name replaces base in the join. Normalising works on the text alone:
    // "./sub/../arc.qel" becomes base/arc.qel without touching the disk, so symbolic links are not
    // resolved.
    const fs::path full = (base / fs::path(slashed)).lexically_normal();
    const fs::path relative = full.lexically_relative(base);
    std::string result;
    for (const fs::path& part : relative) {
        const std::string text = part.string();
        // ".." means outside the current directory, "." the directory itself, and an empty part
        // comes from a trailing slash.
        if (text.empty() || text == "." || text == "..") return {};
        if (!result.empty()) result += '\\';
        result += text;
    }
    return result;
}
