/*
 * Checks how system error numbers become exception causes, and how the exception classes behave
 * when thrown, copied and caught. A number passes through MapSystemError to a cause, and the cause
 * selects a name. The message-carrying exceptions must own their text, because the buffers they
 * are built from are overwritten or destroyed before the text is read. The last test covers the
 * scoped handler that turns a failed allocation into one of these exceptions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "platform/Platform.h"

TEST(MapSystemError, EveryListedNumberAndSomeOthers) {
    struct Row {
        int32_t cause;
        std::vector<uint32_t> numbers;
    };
    // The last row holds numbers that must give the generic cause, up to 0xFFFFFFFF. An unfamiliar
    // number therefore still counts as an error and is not taken for cause 0.
    const Row rows[] = {
        {0, {0}},
        {2, {2, 6, 18, 107}},
        {3, {3, 15, 17, 34, 52, 53, 55, 67, 70, 85, 111, 123, 124, 125, 144, 154, 161, 206, 208, 267}},
        {4, {4, 36, 68, 113}},
        {5, {5, 12, 19, 29, 54, 58, 64, 65, 71, 80, 82, 86, 170, 183, 999}},
        {6, {11, 26, 60, 66, 114, 182, 191, 193}},
        {7, {16, 145}},
        {8, {62}},
        {9, {24, 25, 27, 30, 131, 132}},
        {10, {20, 21, 22, 23, 57, 59, 88, 117, 995, 996, 997}},
        {11, {32}},
        {12, {33, 108, 167}},
        {13, {39, 112}},
        {14, {38}},
        {1, {1, 7, 8, 31, 87, 1000, 0xFFFFFFFFu}},
    };
    for (const Row& row : rows)
        for (uint32_t n : row.numbers) EXPECT_EQ(MapSystemError(n), row.cause) << "number " << n;
}

TEST(TTFileException, CauseComesFromLastErrorAtConstruction) {
    struct Case {
        uint32_t error;
        int32_t cause;
        const char* name;
    };
    const Case cases[] = {{112, 13, "diskFull"}, {87, 1, "generic"}, {0, 0, "none"},
                          {32, 11, "sharingViolation"}, {38, 14, "endOfFile"}, {2, 2, "fileNotFound"}};
    for (const Case& c : cases) {
        SetLastError(c.error);
        // The default constructor reads the last error itself, so nothing may come between the
        // failing call and the construction that could change it. Here 112 gives cause 13,
        // diskFull.
        TTFileException e;
        SetLastError(5);  // later errors do not change it
        EXPECT_EQ(e.cause, c.cause);
        EXPECT_STREQ(e.CauseName(), c.name);
        EXPECT_EQ(20 + e.cause, 20 + c.cause);
    }
    // The position in this array is the cause number, so the order matters: names[13] is diskFull.
    const char* names[] = {"none", "generic", "fileNotFound", "badPath", "tooManyOpenFiles",
                           "accessDenied", "invalidFile", "removeCurrentDir", "directoryFull", "badSeek",
                           "hardIO", "sharingViolation", "lockViolation", "diskFull", "endOfFile"};
    for (int32_t i = 0; i <= 14; i++) EXPECT_STREQ(TTFileException(i).CauseName(), names[i]);
}

TEST(TTExceptionCodeMessage, CaughtByItsOwnHandlerFirstAndByEveryBase) {
    // Handlers are tried from top to bottom. The class with both code and message must stand
    // before its bases, or the message handler would take it and the code would be missing from
    // the result.
    auto which = [](auto raise) -> std::string {
        try {
            raise();
        } catch (const TTMemoryException&) {
            return "memory";
        } catch (const TTExceptionCodeMessage& e) {
            return "codemessage " + std::to_string(e.code) + " " + e.message;
        } catch (const TTExceptionMessage& e) {
            return std::string("message ") + e.message;
        } catch (const TTExceptionCode& e) {
            return "code " + std::to_string(e.code);
        } catch (const TTFileException& e) {
            return std::string("file ") + e.CauseName();
        } catch (const TTException&) {
            return "exception";
        }
        return "none";
    };
    EXPECT_EQ(which([] { throw TTExceptionCodeMessage(8, "Can not open x.qel"); }), "codemessage 8 Can not open x.qel");
    EXPECT_EQ(which([] { throw TTExceptionMessage("Bad Dict Size"); }), "message Bad Dict Size");
    EXPECT_EQ(which([] { throw TTExceptionCode(4); }), "code 4");
    EXPECT_EQ(which([] { throw TTMemoryException(); }), "memory");
    EXPECT_EQ(which([] { throw TTFileException(13); }), "file diskFull");
    EXPECT_EQ(which([] { throw TTException(); }), "exception");

    try {
        // If the class held two separate TTException parts, the base would be ambiguous, this
        // handler would not match and the exception would leave the test.
        throw TTExceptionCodeMessage(7, "x");
    } catch (const TTException&) {
        SUCCEED();  // one shared base subobject, so the base handler sees it too
    }
}

TEST(TTExceptionMessage, CopiesOutliveTheRaisersBuffer) {
    TTExceptionCodeMessage* copy = nullptr;
    {
        std::string buffer = "Can't find \nsome.qel";
        TTExceptionCodeMessage original(5, buffer.c_str());
        // The same length is written over the old text, so a kept pointer would read X's. The end
        // of the block then destroys both buffer and original, so the copy cannot borrow from
        // either.
        buffer.assign(buffer.size(), 'X');
        copy = new TTExceptionCodeMessage(original);
    }
    EXPECT_STREQ(copy->message, "Can't find \nsome.qel");
    EXPECT_EQ(copy->code, 5);
    delete copy;

    try {
        char temp[32];
        std::strcpy(temp, "ERROR: unknown method");
        TTExceptionCodeMessage e(13, temp);
        // The array is cleared before the throw and gone once the handler runs. Throwing e makes a
        // new exception object from it, so the text must survive that step too.
        std::memset(temp, 0, sizeof temp);
        throw e;
    } catch (const TTExceptionMessage& e) {
        EXPECT_STREQ(e.message, "ERROR: unknown method");
    }
}

TEST(TTNewHandlerGuard, HandlerRaisesMemoryExceptionAndIsRestored) {
    std::new_handler before = std::get_new_handler();
    {
        TTNewHandlerGuard guard;
        std::new_handler installed = std::get_new_handler();
        ASSERT_NE(installed, nullptr);
        // The handler is called directly, which shows what a failed operator new would raise
        // without using up memory.
        EXPECT_THROW(installed(), TTMemoryException);
    }
    EXPECT_EQ(std::get_new_handler(), before);
}
