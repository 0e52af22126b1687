#pragma once
// Colour predictor of method 4 (24-bit bitmaps). Each byte is replaced by its
// difference from a prediction taken from the previous pixel and from the
// components of the current pixel already seen:
//   first component:  the previous pixel's first component;
//   second component: the previous pixel's second component plus the change
//                     of the first component;
//   third component:  the previous pixel's third component plus the change
//                     of the second component.
// Pixels are simply consecutive byte triples from the first byte of the
// item; file headers are not recognised.
#include <cstdint>

#include "core/HeapBuffer.h"
#include "core/Streams.h"

class ColorPredictor {
public:
    // The prediction for the next byte; must be followed by Record of that
    // byte before the next Predict.
    uint8_t Predict() {
        switch (count % 3) {
        case 0:
            savedFirst = last[0];
            return last[0];
        case 1:
            savedSecond = last[1];
            return static_cast<uint8_t>(last[1] + last[0] - savedFirst);
        default:
            return static_cast<uint8_t>(last[2] + last[1] - savedSecond);
        }
    }
    void Record(uint8_t x) {
        last[count % 3] = x;
        ++count;
    }

private:
    uint32_t count = 0;      // bytes recorded
    uint8_t savedFirst = 0;  // previous pixel's first component
    uint8_t savedSecond = 0; // previous pixel's second component
    uint8_t last[3] = {0, 0, 0};
};

// Compressing side: pulls bytes from `source` and delivers residuals.
class TTBitmapInFilter : public TTInStream {
public:
    explicit TTBitmapInFilter(TTInStream* in);
    uint32_t Read(uint8_t* buffer, uint32_t size) override;

private:
    ColorPredictor predictor;
    TTInStream* source;  // not owned
};

// Expanding side: accepts residuals and writes the restored bytes to `sink`
// within each Write; its destruction writes nothing.
class TTBitmapOutFilter : public TTOutStream {
public:
    explicit TTBitmapOutFilter(TTOutStream* out);
    uint32_t Write(const uint8_t* data, uint32_t size) override;

private:
    ColorPredictor predictor;
    TTHeapBuffer block;
    TTOutStream* sink;  // not owned
};
