#pragma once
// Destructors that still have work to do (an encoder's closing bits, a
// decoder's held output) may fail. Outside unwinding that failure propagates
// like any other; while another exception is already in flight a second one
// would end the process, so it is dropped: the first already reports the run
// as failed.
#include <exception>

class TTUnwindGuard {
public:
    TTUnwindGuard() : base(std::uncaught_exceptions()) {}

    // Runs finish(), from the destructor of the object that holds the guard.
    template <class F>
    void Finish(F&& finish) const {
        if (std::uncaught_exceptions() > base) {
            try {
                finish();
            } catch (...) {
            }
        } else {
            finish();
        }
    }

private:
    int base;  // exceptions in flight when the holder was constructed
};
