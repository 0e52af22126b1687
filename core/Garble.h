#pragma once
// The password garble: data bytes XOR-ed with the password's bytes in turn.
#include <cstdint>

class TTGarble {
public:
    TTGarble() = default;
    TTGarble(const TTGarble&) = delete;
    TTGarble& operator=(const TTGarble&) = delete;
    ~TTGarble();

    // Keeps a copy of text (up to its terminating zero) and starts at its
    // first byte. An empty text switches garbling off.
    void SetPassword(const char* text);
    bool IsActive() const { return length != 0; }
    void Restart() { position = 0; }
    // XORs buffer in place. The position carries over between calls, so
    // consecutive calls garble one continuous stream; applying it again from
    // the same position restores the data.
    void Apply(uint8_t* buffer, uint32_t size);

private:
    char* password = nullptr;  // owned copy, or null
    uint32_t position = 0;     // password byte to use next
    uint32_t length = 0;       // 0 means no garbling
};
