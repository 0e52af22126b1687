#pragma once
// The progress callback every operation starts from: a self-erasing
// percentage on the console, reported at most every 1% of the total and no
// more often than every minimumStep bytes.
#include <cstdint>

#include "cli/Console.h"
#include "coder/Coding.h"

class TTConsoleProgress : public TTProgressCallback {
public:
    explicit TTConsoleProgress(uint32_t minimumStep) : minimum(minimumStep) {}

    void StartItem(const char*) override {}
    void BeginProgress(uint32_t total) override { indicator.SetTotal(total); }
    void Progress(uint32_t done) override { Show(done); }
    void EndItem(uint32_t) override {}
    uint32_t ProgressStep(uint32_t total) override { return total / 100 > minimum ? total / 100 : minimum; }

    // Shows the last percentage again, after a status line has been printed.
    void ShowAgain() { indicator.Show(lastDone); }

protected:
    void Show(uint32_t done) {
        lastDone = done;
        indicator.Show(done);
    }

private:
    TTProgressIndicator indicator;
    uint32_t minimum;
    uint32_t lastDone = 0;
};
