#pragma once
// What the HTTP transport and the SMTP client share around libcurl: the program's one set-up of it
// (platform/net/curltransfer.h: start, handle owners, options, the watch on idle and crawling
// transfers, bounded replies), with the connection settings' limits and error texts as QString.
#include "platform/net/curltransfer.h"
#include "sharing/sharingsettings.h"

#include <QString>

namespace sharing {

using platform::InitCurlOnce;
using platform::TCurlDeleter;
using platform::TCurlUrlDeleter;
using platform::TSlistDeleter;
using platform::TTransferWatch;

// The settings' Timeout as the idle limit, with the minimum rate of a reply.
platform::TTransferLimits TransferLimits(const TConnectionSettings& Settings);

// The options of every transfer (platform::SetUpTransfer) with the settings' CA file and
// connection limit.
void SetUpTransfer(CURL* Curl, const char* Protocols, const TConnectionSettings& Settings);

// libcurl's text for Code, followed by ": " and the detail of its error buffer when that says
// more; without trailing periods, never with a user or password written into an address.
QString CurlErrorText(CURLcode Code, const char* ErrorBuffer);

// The error text of a transfer the watch ended: "Timeout was reached: nothing moved for N seconds"
// (or the rate it stayed below).
QString TimeoutErrorText(const TTransferWatch& Watch);

} // namespace sharing
