#pragma once
// Transport failures of the web client and of the download worker, and the one table of texts that
// users are shown for them. Any thread.

#include <QString>

enum class NetError {
    None,
    Unknown,
    Resolve,       // the host name could not be looked up
    Connect,       // no connection could be made
    Read,          // the connection broke while reading
    Write,         // the connection broke while sending
    Timeout,       // connecting took too long, or a download's transfer stalled
    NoAnswer,      // the connection stood, but the server's answer did not come in time
    Redirects,     // too many redirects
    Canceled,      // stopped by us
    Tls,           // the encrypted connection failed
    TlsVerify,     // the server's certificate was not accepted
    Proxy,         // the proxy could not be reached
    Protocol,      // the server's answer was not HTTP as expected
    Offsite,       // a redirect led to an address the request may not go to
};

// "网络错误：<what happened>", in the user's language.
QString netErrorText(NetError error);

// The web client's library numbers its errors from 0 (success); an unknown number is Unknown.
NetError netErrorFromHttplib(int error);
