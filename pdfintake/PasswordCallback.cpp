/*
 * Forwards each password request to the engine's callback, wiping the previous copy first.
 * Exceptions are stored instead of crossing the bridge, and RethrowCaptured raises them once
 * OpenDocument has returned.
 */
#include "PasswordCallback.h"

#include "lxobj/Errors.h"

#include <string.h>

#include <utility>

namespace PdfIntake {

CPasswordCallback::CPasswordCallback(IPdfPasswordCallback* engineCallback) : m_engineCallback(engineCallback) {}

CPasswordCallback::~CPasswordCallback()
{
    WipePassword();
}

void CPasswordCallback::WipePassword()
{
    const int length = m_password.GetLength();
    // explicit_bzero is used because the compiler may not drop its write as dead, which a plain
    // memset before Empty could allow.
    if (length > 0)
        explicit_bzero(m_password.GetBuffer(length), static_cast<std::size_t>(length));
    m_password.Empty();
}

const char* CPasswordCallback::GetPassword(std::int32_t attempt, std::int32_t kind)
{
    if (!m_engineCallback)
        return nullptr;
    try {
        // Wiping before asking means a refused or failed request leaves no earlier password in
        // memory.
        WipePassword();
        if (m_engineCallback->GetPassword(static_cast<std::uint32_t>(attempt), static_cast<std::uint32_t>(kind),
                m_password))
            return m_password.c_str();
    } catch (const LxObj::CUserException&) {
        m_userException = std::current_exception();
    } catch (const LxObj::CException&) {
        m_generalException = std::current_exception();
    } catch (...) {
        // Not the object library's: nothing the opening could report.
    }
    return nullptr;
}

void CPasswordCallback::RethrowCaptured()
{
    // When both kinds are kept, the general exception wins; the user exception stays stored until
    // a later call.
    if (m_generalException)
        std::rethrow_exception(std::exchange(m_generalException, nullptr));
    if (m_userException)
        std::rethrow_exception(std::exchange(m_userException, nullptr));
}

} // namespace PdfIntake
