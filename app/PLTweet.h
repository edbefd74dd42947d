#pragma once

// Posting the scanned text as a status update of the user's account on the
// social network, and the percent-encoding of form and query values that the
// web translation shares.
//
// The post is an HTTP request of this process (no outside program runs):
// POST <status service address>/statuses/update.json with HTTP Basic
// authentication and the form body "status=<text>".

#include "PLHttp.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pl::app {

inline constexpr const char* PostSuccess = "Success";
inline constexpr const char* PostFailure = "failed to connect with Twitter";
inline constexpr const char* StatusUpdatePath = "/statuses/update.json";

// Percent-encodes bytes for a query or form value: ! $ ' ( ) * - . 0-9 @ A-Z
// _ a-z stay, a blank becomes "+", every other byte "%" and two upper-case
// hexadecimal digits. The first zero byte ends the input.
std::string URLEncode(std::string_view bytes);

struct TStatusService {
    // The service's address without the endpoint's path
    // ("https://api.example.org"); empty when none is configured.
    std::string Address;
    THttpTimeouts Timeouts;
};

// The service of the settings ("Status service address").
TStatusService StatusServiceFromSettings();

// Posts text and answers in result PostSuccess, PostFailure or the service's
// error message. Nothing is sent, and the answer is PostFailure, when no
// address is configured or when the credentials would travel over plain
// http to a host other than this machine. On the GUI thread, events are
// handled while the post waits for its answer.
void PostStatus(const std::string& user, const std::string& password, const std::u16string& text,
                std::string& result);
void PostStatus(const TStatusService& service, const std::string& user, const std::string& password,
                const std::u16string& text, std::string& result);

// The substring routines the services' answers are read with: positions
// are 1-based, a search that finds nothing answers 0, and a copy that starts
// before the first character starts at the first.
std::size_t PosOf(std::string_view part, std::string_view text);
std::string CopyOf(std::string_view text, long long index, long long count);

// The verdict on an answer of the service: its error message when the body
// is the service's error answer, else PostSuccess for a 2xx status and
// PostFailure for anything else.
std::string JudgePostAnswer(long status, std::string body);

} // namespace pl::app
