#pragma once
// The progress callback every operation starts from: the percentage of the
// work in progress goes to the reporter, at most every 1% of the total and
// no more often than every minimumStep bytes.
#include <cstdint>

#include "archive/Reporter.h"
#include "archive/StatusText.h"
#include "coder/Coding.h"

class TTReportedProgress : public TTProgressCallback {
public:
    TTReportedProgress(TTReporter& target, uint32_t minimumStep) : reporter(&target), minimum(minimumStep) {}

    void StartItem(const char*) override {}
    void BeginProgress(uint32_t newTotal) override { total = newTotal; }
    void Progress(uint32_t done) override { Show(done); }
    void EndItem(uint32_t) override {}
    uint32_t ProgressStep(uint32_t all) override { return all / 100 > minimum ? all / 100 : minimum; }

    // Shows the last percentage again, after a status line has been printed.
    void ShowAgain() { reporter->Progress(Percent(lastDone, total)); }

    TTReporter& Reporter() const { return *reporter; }

protected:
    void Show(uint32_t done) {
        lastDone = done;
        reporter->Progress(Percent(done, total));
    }

private:
    TTReporter* reporter;  // not owned
    uint32_t minimum;
    uint32_t total = 0;
    uint32_t lastDone = 0;
};
