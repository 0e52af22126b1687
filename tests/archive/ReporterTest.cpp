// The operations run headless: everything they show or ask goes through the
// reporter they are given, and nothing reaches the process's own streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveSettings.h"
#include "archive/Operations.h"
#include "archive/Reporter.h"
#include "core/Masks.h"
#include "core/TemporaryArchive.h"
#include "support/TestSupport.h"

using namespace qeltest;
namespace fs = std::filesystem;

namespace {

// Keeps what it is given and answers from a script.
class RecordingReporter : public TTReporter {
public:
    void Print(std::string_view text) override { printed += text; }
    void Progress(uint32_t percent) override { progress.push_back(percent); }
    void Warning(std::string_view text) override { warnings.emplace_back(text); }
    bool Ask(std::string_view question) override {
        questions.emplace_back(question);
        // An empty script answers no, so a question the test did not plan for is declined and
        // still recorded. The front is read before the pop, and neither touches an empty deque.
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) answers.pop_front();
        return yes;
    }
    std::string AskLine(std::string_view prompt) override {
        questions.emplace_back(prompt);
        std::string line = lines.empty() ? std::string() : lines.front();
        if (!lines.empty()) lines.pop_front();
        return line;
    }

    std::string printed;
    std::vector<uint32_t> progress;
    // Ask and AskLine both append to questions, so its indexes give the order of yes/no questions
    // and line prompts together.
    std::vector<std::string> warnings, questions;
    std::deque<bool> answers;
    std::deque<std::string> lines;
};

// Runs in a scratch directory: the directory walk starts at the current one.
class InScratchDirectory {
public:
    // dir is declared before previous, so the scratch directory exists by the time the body enters
    // it. The destructor's body goes back to previous before either member is destroyed, so dir is
    // never torn down while it is the current directory.
    InScratchDirectory() : previous(fs::current_path()) { fs::current_path(dir.path()); }
    ~InScratchDirectory() { fs::current_path(previous); }
    ScratchDir dir;

private:
    fs::path previous;
};

struct Captures {
    std::string out, err;
};

// The body runs wholly between the start and end of both captures. Google Test allows one capture
// per stream at a time, so calls must not be nested.
template <typename Body>
Captures Captured(Body body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    Captures s;
    s.err = testing::internal::GetCapturedStderr();
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

TEST(Reporter, OperationsPrintAndAskOnlyThroughTheirReporter) {
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "standard");
        InScratchDirectory here;
        WriteFile(here.dir / "a.txt", TextBytes(30000, 1));
        WriteFile(here.dir / "b.txt", TextBytes(2000, 2));
        ArchiveSettings settings;
        std::strcpy(settings.archiveName, "arc.qel");
        RecordingReporter recorder;
        const OperationContext context{settings, recorder};

        TTMaskList everything;
        everything.AddMask("*");
        // The archive and its temporary file lie in the directory being walked, so without these
        // exclusions "*" would match them too.
        everything.AddExclusion("arc.qel");
        everything.AddExclusion("arc.$$$");
        uint32_t result = 1;
        Captures s = Captured([&] {
            // The temporary archive is destroyed inside the lambda, so anything its commit or
            // destructor wrote to the streams would be captured as well.
            TTTemporaryArchive temporary("arc.$$$", "arc.qel");
            result = RunCreateCommand(everything, "arc.qel", temporary, nullptr, false, solid, context);
            if (result == kResultOk) temporary.Commit();
        });
        EXPECT_EQ(result, kResultOk);
        EXPECT_EQ(s.out + s.err, "");
        EXPECT_NE(recorder.printed.find("Creating archive : arc.qel\n"), std::string::npos) << recorder.printed;
        EXPECT_NE(recorder.printed.find("Adding a.txt"), std::string::npos) << recorder.printed;
        EXPECT_FALSE(recorder.progress.empty());

        // Extraction over an existing file: declined, then a new name.
        fs::create_directory("out");
        WriteFile(here.dir / "out" / "a.txt", std::string("mine"));
        // The context built earlier is used again for extraction, so this step relies on it seeing
        // changes made to settings after its construction.
        settings.useOutputDirectory = true;
        std::strcpy(settings.outputDirectory, "out");
        // The no declines overwriting a.txt, the yes accepts the second question, and the line
        // then supplies the name. b.txt has no existing copy in out, so it uses up no answer.
        recorder.answers = {false, true};
        recorder.lines = {"new name.txt"};
        recorder.printed.clear();
        TTMaskList masks;
        masks.AddMask("*");
        s = Captured([&] { result = RunReadCommand('X', masks, "arc.qel", nullptr, context); });
        EXPECT_EQ(result, kResultOk);
        EXPECT_EQ(s.out + s.err, "");
        // questions is not cleared after creation, so exactly three also shows that creating the
        // archive asked nothing. The assertion stops the test before the indexing below could run
        // past the end.
        ASSERT_EQ(recorder.questions.size(), 3u);
        EXPECT_EQ(recorder.questions[0], "\nout\\a.txt is same or newer. Owerwrite ");
        EXPECT_EQ(recorder.questions[2], "Enter new filename: ");
        // The typed name has no directory, yet the file is expected under out: the output
        // directory applies to it too.
        EXPECT_EQ(ReadFile(here.dir / "out" / "new name.txt"), TextBytes(30000, 1));
        EXPECT_EQ(ReadFile(here.dir / "out" / "b.txt"), TextBytes(2000, 2));
        EXPECT_TRUE(recorder.warnings.empty());
        EXPECT_FALSE(recorder.SkippedAnything());
    }
}

}  // namespace
