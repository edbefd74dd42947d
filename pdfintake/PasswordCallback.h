// The password callback handed to the bridge's OpenDocument, one per
// opening: it asks the engine's callback and keeps whatever the engine threw
// until the bridge has returned, for no exception may enter the bridge.
#pragma once

#include "IPdfIntake.h"
#include "PdfLibBridge.h"

#include "lxobj/Strings.h"

#include <exception>

namespace PdfIntake {

class CPasswordCallback final : public PdfBridge::IPasswordCallback {
public:
    // `engineCallback` may be null: then no password is ever given.
    explicit CPasswordCallback(IPdfPasswordCallback* engineCallback);
    // Wipes the copy of the last password; drops what is still kept.
    ~CPasswordCallback();
    CPasswordCallback(const CPasswordCallback&) = delete;
    CPasswordCallback& operator=(const CPasswordCallback&) = delete;

    // The engine's password for (attempt, kind), or null when it gives none
    // or throws. A user exception (Cancel) and any other object-library
    // exception are kept, one of each, the newer replacing the older;
    // anything else thrown is dropped.
    const char* GetPassword(std::int32_t attempt, std::int32_t kind) override;

    // After OpenDocument has returned: rethrows the kept object-library
    // exception, else the kept user exception; the field is cleared first.
    void RethrowCaptured();

private:
    void WipePassword();

    IPdfPasswordCallback* m_engineCallback;
    LxObj::CString m_password;
    std::exception_ptr m_userException;
    std::exception_ptr m_generalException;
};

} // namespace PdfIntake
