/*
 * Checks CPasswordCallback, which sits between the engine's password callback and a plain
 * GetPassword call. Both numbers pass through unchanged. An answer of true hands back the filled
 * password as a C string. An answer of false, or having no engine callback at all, gives nullptr.
 * Exceptions the engine throws stay inside the callback object and come out only through
 * RethrowCaptured.
 */
#include "PasswordCallback.h"

#include "lxobj/LxObj.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using PdfIntake::CPasswordCallback;

// Each test supplies its own lambda in answer, so one engine class can play every role.
class EngineCallback final : public PdfIntake::IPdfPasswordCallback {
public:
    std::function<bool(std::uint32_t, std::uint32_t, LxObj::CString&)> answer;
    bool GetPassword(std::uint32_t first, std::uint32_t second, LxObj::CString& password) override
    {
        return answer(first, second, password);
    }
};

TEST(PasswordCallback, PassesTheBridgeValuesAndTheEnginesAnswer)
{
    EngineCallback engine;
    std::uint32_t seenFirst = 0;
    std::uint32_t seenSecond = 0;
    engine.answer = [&](std::uint32_t first, std::uint32_t second, LxObj::CString& password) {
        seenFirst = first;
        seenSecond = second;
        password = LxObj::CString("secret");
        // Only a call whose second number is 1 answers true, so the first call returns nullptr
        // even though the password was set.
        return second == 1;
    };
    CPasswordCallback callback(&engine);
    EXPECT_EQ(callback.GetPassword(2, 0), nullptr) << "the engine said no";
    EXPECT_EQ(seenFirst, 2u);
    const char* given = callback.GetPassword(3, 1);
    ASSERT_NE(given, nullptr);
    EXPECT_STREQ(given, "secret");
    EXPECT_EQ(seenFirst, 3u);
    EXPECT_EQ(seenSecond, 1u);
    EXPECT_NO_THROW(callback.RethrowCaptured());
}

TEST(PasswordCallback, WithoutAnEngineCallbackNoPasswordIsGiven)
{
    CPasswordCallback callback(nullptr);
    EXPECT_EQ(callback.GetPassword(1, 0), nullptr);
    EXPECT_NO_THROW(callback.RethrowCaptured());
}

TEST(PasswordCallback, KeepsExceptionsUntilAskedAndAGeneralOneWins)
{
    EngineCallback engine;
    int call = 0;
    // Each successive call throws a different exception: a user exception, a file exception for
    // access denied, one for a full disk, and finally a std::runtime_error.
    engine.answer = [&](std::uint32_t, std::uint32_t, LxObj::CString&) -> bool {
        switch (++call) {
        case 1:
            throw LxObj::CUserException();
        case 2:
            throw LxObj::CFileException(LxObj::CFileException::accessDenied, u"first.pdf");
        case 3:
            throw LxObj::CFileException(LxObj::CFileException::diskFull, u"second.pdf");
        default:
            throw std::runtime_error("not the object library's");
        }
    };
    CPasswordCallback callback(&engine);
    // Every throwing call still returns nullptr rather than letting the exception escape.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(callback.GetPassword(i + 1, 0), nullptr);

    // The first rethrow gives the later of the two file exceptions, the second gives the user
    // exception and the third gives nothing, so none of the three rethrows the std::runtime_error.
    try {
        callback.RethrowCaptured();
        ADD_FAILURE() << "nothing rethrown";
    } catch (const LxObj::CFileException& e) {
        EXPECT_EQ(e.GetKind(), LxObj::CFileException::diskFull) << "the newer replaced the older";
    }
    EXPECT_THROW(callback.RethrowCaptured(), LxObj::CUserException);
    EXPECT_NO_THROW(callback.RethrowCaptured()) << "each is thrown once";
}

} // namespace
